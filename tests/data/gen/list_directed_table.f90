! Generates list_directed_table.txt: gfortran's list-directed output of one default integer and
! its list-directed input of one integer, used by the C++ tests of the answer reader and the
! journal, and its input of two integers and two reals, READ(u,*) i, j, x, y, followed by a
! second READ(u,*) k from the same unit, used by the tests of the list-directed reader (values
! running on over records, separators, the rest of a record skipped, null values, repeat
! counts, the slash, failures).  Each input case writes its records to a file and reads them
! back into variables holding 99 (integers) and 9.5 (reals); the table gives the outcome class
! and the values.
!
! Output lines (records separated by '~' between the bars):
!   write <value> |<record>|
!   read |<rec1>~<rec2>...| <ok|eof|error> <value>
!   values |<rec1>~<rec2>...| <ok|eof|error> i j x y | <ok|eof|error> k
! with x and y written ES25.17E3 (every bit of a double).  The records of a case are written and
! read back by the helpers of list_directed_records.f90.
program list_directed_table
  use list_directed_records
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

  call rd4('1 2 3.5 4.5~7')
  call rd4('1,2,3.5,4.5~7')
  call rd4('1 , 2 ,3.5 ,  4.5 junk~7')
  call rd4('1~2~~3.5~4.5 8~7')
  call rd4('  1  2~  3.5~  4.5')
  call rd4('1 2 3.5~,4.5~7')
  call rd4('-1 +2 -.5 +7.~7')
  call rd4('1 2 1.5e3 2.5D-2~7')
  call rd4('1 2 1.5E+02 -2.5d+1~7')
  call rd4('1 2 3 4~7')
  call rd4('1 2 0.1 0.3~7')
  call rd4('1 2 123456789.123456789 1e-300~7')
  call rd4('1 2 1.0+3 2.0-1~7')
  call rd4(char(9)//'1'//char(9)//'2 3.5 4.5~7')
  call rd4('1,,3.5,4.5~7')
  call rd4(',2,3.5,4.5~7')
  call rd4('1 2 / 4.5~7')
  call rd4('1 2*3.5~7')
  call rd4('2*5 2*~7')
  call rd4('1 2 3.5~')
  call rd4('1 2~')
  call rd4('')
  call rd4('1 2.5 3.5 4.5~7')
  call rd4('1 2 3.5x 4.5~7')
  call rd4('1 2 3..5 4.5~7')
  call rd4('1 2 3.5 4.5~x')
  call rd4('1;2;3.5;4.5~7')

contains

  subroutine rd(text)
    character(len=*), intent(in) :: text
    integer :: u, ios, v
    character(len=16) :: outcome
    call open_records(text, 'list_directed.tmp', u)
    v = 99
    read(u, *, iostat=ios) v
    close(u, status='delete')
    call outcome_of(ios, outcome)
    write(*, '(A,A,A,A,A,I0)') 'read |', text, '| ', trim(outcome), ' ', v
  end subroutine rd

  subroutine rd4(text)
    character(len=*), intent(in) :: text
    integer :: u, ios, ios2, i, j, k
    double precision :: x, y
    character(len=8) :: o1, o2
    call open_records(text, 'list_directed.tmp', u)
    i = 99
    j = 99
    k = 99
    x = 9.5d0
    y = 9.5d0
    read(u, *, iostat=ios) i, j, x, y
    ios2 = 1
    if (ios == 0) read(u, *, iostat=ios2) k
    close(u, status='delete')
    call outcome_of(ios, o1)
    call outcome_of(ios2, o2)
    write(*, '(A,A,A,A,1X,I0,1X,I0,1X,ES25.17E3,1X,ES25.17E3,A,A,1X,I0)') 'values |', text, '| ', &
        trim(o1), i, j, x, y, ' | ', trim(o2), k
  end subroutine rd4

end program list_directed_table
