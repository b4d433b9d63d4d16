! Generates list_directed_table.txt: gfortran's list-directed output of one default integer and
! its list-directed input of one integer, used by the C++ tests of the answer reader and the
! journal.  Each input case writes its records to a file, reads them back with READ(u,*) into
! a variable holding 99, and records the outcome class and the value.
!
! Output lines:
!   write <value> |<record>|
!   read |<rec1>~<rec2>...| <ok|eof|error> <value>
program list_directed_table
  implicit none
  integer :: values(7) = [0, 7, -5, 42, 2147483647, -2147483647 - 1, 123456]
  integer :: k
  character(len=64) :: rec

  do k = 1, size(values)
    write(rec, *) values(k)
    write(*, '(A,I0,A,A,A)') 'write ', values(k), ' |', trim(rec), '|'
  end do

  call rd('7')
  call rd('   42   ')
  call rd('-13')
  call rd('+5')
  call rd('0')
  call rd('7 junk')
  call rd('3,4')
  call rd('3;')
  call rd('5/')
  call rd('2*5')
  call rd('2*')
  call rd(',')
  call rd('/')
  call rd('~ 8')
  call rd('   ~~  9')
  call rd(char(9)//' 8')
  call rd('')
  call rd('   ')
  call rd('abc')
  call rd('3.5')
  call rd('5abc')
  call rd('y')
  call rd('3e2')
  call rd('99999999999')
  call rd('2147483647')
  call rd('-2147483648')
  call rd('2147483648')

contains

  subroutine rd(text)
    character(len=*), intent(in) :: text
    integer :: u, ios, v, p, q
    character(len=16) :: outcome
    open(newunit=u, file='list_directed.tmp', status='replace', action='write')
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
    open(newunit=u, file='list_directed.tmp', status='old', action='read')
    v = 99
    read(u, *, iostat=ios) v
    close(u, status='delete')
    if (ios == 0) then
      outcome = 'ok'
    else if (ios < 0) then
      outcome = 'eof'
    else
      outcome = 'error'
    end if
    write(*, '(A,A,A,A,A,I0)') 'read |', text, '| ', trim(outcome), ' ', v
  end subroutine rd

end program list_directed_table
