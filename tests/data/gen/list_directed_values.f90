! Generates list_directed_values.txt: gfortran's list-directed input of two integers and two
! reals, READ(u,*) i, j, x, y, followed by a second READ(u,*) k from the same unit, used by the
! C++ tests of the list-directed reader (values running on over records, separators, the rest
! of a record skipped, null values, repeat counts, the slash, failures).  Before the reads
! i = j = k = 99 and x = y = 9.5.
!
! Output lines (records separated by '~' between the bars):
!   values |<rec1>~<rec2>...| <ok|eof|error> i j x y | <ok|eof|error> k
! with x and y written ES25.17E3 (every bit of a double).
program list_directed_values
  implicit none

  call rd('1 2 3.5 4.5~7')
  call rd('1,2,3.5,4.5~7')
  call rd('1 , 2 ,3.5 ,  4.5 junk~7')
  call rd('1~2~~3.5~4.5 8~7')
  call rd('  1  2~  3.5~  4.5')
  call rd('1 2 3.5~,4.5~7')
  call rd('-1 +2 -.5 +7.~7')
  call rd('1 2 1.5e3 2.5D-2~7')
  call rd('1 2 1.5E+02 -2.5d+1~7')
  call rd('1 2 3 4~7')
  call rd('1 2 0.1 0.3~7')
  call rd('1 2 123456789.123456789 1e-300~7')
  call rd('1 2 1.0+3 2.0-1~7')
  call rd(char(9)//'1'//char(9)//'2 3.5 4.5~7')
  call rd('1,,3.5,4.5~7')
  call rd(',2,3.5,4.5~7')
  call rd('1 2 / 4.5~7')
  call rd('1 2*3.5~7')
  call rd('2*5 2*~7')
  call rd('1 2 3.5~')
  call rd('1 2~')
  call rd('')
  call rd('1 2.5 3.5 4.5~7')
  call rd('1 2 3.5x 4.5~7')
  call rd('1 2 3..5 4.5~7')
  call rd('1 2 3.5 4.5~x')
  call rd('1;2;3.5;4.5~7')

contains

  subroutine rd(text)
    character(len=*), intent(in) :: text
    integer :: u, ios, ios2, i, j, k, p, q
    double precision :: x, y
    character(len=8) :: o1, o2
    open(newunit=u, file='list_directed_values.tmp', status='replace', action='write')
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
    open(newunit=u, file='list_directed_values.tmp', status='old', action='read')
    i = 99
    j = 99
    k = 99
    x = 9.5d0
    y = 9.5d0
    read(u, *, iostat=ios) i, j, x, y
    ios2 = 1
    if (ios == 0) read(u, *, iostat=ios2) k
    close(u, status='delete')
    call outcome(ios, o1)
    call outcome(ios2, o2)
    write(*, '(A,A,A,A,1X,I0,1X,I0,1X,ES25.17E3,1X,ES25.17E3,A,A,1X,I0)') 'values |', text, '| ', &
        trim(o1), i, j, x, y, ' | ', trim(o2), k
  end subroutine rd

  subroutine outcome(ios, o)
    integer, intent(in) :: ios
    character(len=8), intent(out) :: o
    if (ios == 0) then
      o = 'ok'
    else if (ios < 0) then
      o = 'eof'
    else
      o = 'error'
    end if
  end subroutine outcome

end program list_directed_values
