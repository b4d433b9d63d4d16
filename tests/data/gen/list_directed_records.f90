! The helpers the list-directed generators (list_directed_table.f90, list_directed_groups.f90)
! share: the records of a case written to a scratch file and opened to be read back, and the
! outcome class of an IOSTAT value.
module list_directed_records
  implicit none
contains

  ! Writes the records of a case (separated by '~' in `text`; an empty text makes an empty
  ! file) to the scratch file `file` and opens it on unit `u` to read.
  subroutine open_records(text, file, u)
    character(len=*), intent(in) :: text, file
    integer, intent(out) :: u
    integer :: p, q
    open(newunit=u, file=file, status='replace', action='write')
    p = 1
    do
      q = index(text(p:), '~')
      if (q == 0) then
        if (len(text) >= p) write(u, '(A)') text(p:)
        exit
      end if
      write(u, '(A)') text(p:p + q - 2)
      p = p + q
    end do
    close(u)
    open(newunit=u, file=file, status='old', action='read')
  end subroutine open_records

  ! 'ok', 'eof' or 'error' for an IOSTAT value.
  subroutine outcome_of(ios, o)
    integer, intent(in) :: ios
    character(len=*), intent(out) :: o
    if (ios == 0) then
      o = 'ok'
    else if (ios < 0) then
      o = 'eof'
    else
      o = 'error'
    end if
  end subroutine outcome_of

end module list_directed_records
