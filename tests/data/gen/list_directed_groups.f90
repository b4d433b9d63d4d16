! Generates list_directed_groups.txt: gfortran's list-directed input (READ(u,*)) of lists of
! integers, reals and character variables spread over records, used by the C++ tests of the
! general list-directed reader.  Each case writes its records to a file, reads one item list
! with READ(u,*,IOSTAT=ios) into variables holding 99, 99.0 and 'zzzzzzzzzz', then reads the
! next record with '(A)' to show where the read left the file.
!
! Item signatures: i integer, r real(8), a character(len=10), w character(len=5).
! Output lines:
!   case <signature> |<rec1>~<rec2>...| <ok|eof|error> <value>... next=|<record or EOF>|
! Reals are written as ES25.17 so that the double is exact; characters between square brackets.
! The records of a case are written and read back by the helpers of list_directed_records.f90.
program list_directed_groups
  use list_directed_records
  implicit none
  call rd('iii', '1 2 3')
  call rd('iii', '1,2,3')
  call rd('iii', '1 , 2 ,3')
  call rd('iii', ' 1  ,  2,  3  ')
  call rd('iii', '1,,3')
  call rd('iii', ',2,3')
  call rd('iii', '1, ,3')
  call rd('iii', '1 2/')
  call rd('iii', '1 2 / 7')
  call rd('iii', '/')
  call rd('iii', '2*5 7')
  call rd('iii', '2* 7')
  call rd('iii', '3*4')
  call rd('iii', '1~2~3')
  call rd('iii', '1 2~3 4~5')
  call rd('iii', '~  ~1 2 3~4')
  call rd('iii', '1 2')
  call rd('iii', '1 2~')
  call rd('iii', '1 x 3~after')
  call rd('iii', '1~x 3~after')
  call rd('iii', '1 2 3 4~after')
  call rd('iii', '1'//char(9)//'2'//char(9)//' 3')
  call rd('iii', '1;2;3')
  call rd('iii', '+7 -0 &3')
  call rd('iii', '1.0 2 3')
  call rd('iii', '1,~2,~3')
  call rd('iii', '1~,2,3')
  call rd('iii', '1,~,3')
  call rd('rrr', '1.5 -2.25E3 4.0D-2')
  call rd('rrr', '1.5 2 .5')
  call rd('rrr', '1.5e+2,  -.5d0, 3.')
  call rd('rrr', '1.0-3 2.5+1 7')
  call rd('rrr', '+1.5 -1.5 0.3')
  call rd('rrr', '1e5 1.e5 1.E-5')
  call rd('rrr', '1.0 2.0~3.0 4.0~after')
  call rd('rrr', '3*1.5')
  call rd('rrr', '2*,1.5')
  call rd('rrr', '1.5 /')
  call rd('rrr', '1.5E 2 3')
  call rd('rrr', '.e5 2 3')
  call rd('rrr', '1.2.3 4 5')
  call rd('rrr', 'abc 4 5')
  call rd('rrr', '- 4 5')
  call rd('rrr', '1.5x 4 5')
  call rd('rrr', '0.1234567890123456789 -123456.789012345 1d-300')
  call rd('r', '-0.330000 junk words 1 2~after')
  call rd('r', '  ~-0.33~after')
  call rd('r', '')
  call rd('r', 'Rank')
  call rd('awrrrwi', 'O1  0.0 0.0 0.1173 Rank 4')
  call rd('arrrwi', 'O1  0.0 0.0 0.1173 Rank 4~next')
  call rd('arrrwi', 'O1 x = 0.0 0.0 0.1173 Rank 4~next')
  call rd('arrrwi', 'H1,0.5,0.5,0.5,Rank,1~next')
  call rd('arrrwi', 'Carbon_atom_12  1.0 2.0 3.0 Ranking 2~next')
  call rd('arrrwi', '''C 1'' 1 2 3 Rank 2~next')
  call rd('arrrwi', '"C ""1" 1 2 3 Rank 2~next')
  call rd('arrrwi', 'O1 0.1 0.2 0.3 Rank~2 more~next')
  call rd('arrrwi', 'O1 0.1 0.2 0.3 Rank~abc 2~next')
  call rd('arrrwi', 'O1 0.1 0.2 0.3 Rank')
  call rd('arrrwi', 'O1/ 0.1 0.2 0.3 Rank 1~next')
  call rd('arrrwi', 'O1 0.1 0.2 0.3 Rank 2 x')
  call rd('iarrrwiwi', '    1    C_  _1____        0.100000    0.200000    0.300000    Next  2    Limit  2~next')
  call rd('iarrrwiwi', '  12 O1 1.0 2.0 3.0 Next 0 Limit 4~next')
  call rd('rrrwiwi', '        0.100000    0.200000    0.300000    Next  2    Limit  2~next')
  call rd('wrrr', 'ab;cd 1 2 3~next')
  call rd('wrrr', 'ab/cd 1 2 3~next')
  call rd('wrrr', 'ab,cd 1 2 3~next')
  call rd('wrrr', 'ab'//char(9)//'cd 1 2 3~next')
  call rd('wrrr', '''ab~cd'' 1 2 3~next')
  call rd('wrrr', '12345678 1 2 3~next')
  call rd('wrrr', '! 1 2 3~next')

contains

  subroutine rd(sig, text)
    character(len=*), intent(in) :: sig, text
    integer :: u, ios, k, ni, nr, nc, ios2
    integer :: iv(12)
    real(8) :: rv(12)
    character(len=10) :: cv(12)
    character(len=5) :: wv(12)
    character(len=200) :: nxt
    character(len=2000) :: outline
    character(len=8) :: outcome
    iv = 99
    rv = 99.0d0
    cv = 'zzzzzzzzzz'
    wv = 'zzzzz'
    call open_records(text, 'list_groups.tmp', u)
    select case (sig)
    case ('iii')
      read(u, *, iostat=ios) iv(1), iv(2), iv(3)
    case ('rrr')
      read(u, *, iostat=ios) rv(1), rv(2), rv(3)
    case ('r')
      read(u, *, iostat=ios) rv(1)
    case ('awrrrwi')
      read(u, *, iostat=ios) cv(1), wv(1), rv(1), rv(2), rv(3), wv(2), iv(1)
    case ('arrrwi')
      read(u, *, iostat=ios) cv(1), rv(1), rv(2), rv(3), wv(1), iv(1)
    case ('iarrrwiwi')
      read(u, *, iostat=ios) iv(1), cv(1), rv(1), rv(2), rv(3), wv(1), iv(2), wv(2), iv(3)
    case ('rrrwiwi')
      read(u, *, iostat=ios) rv(1), rv(2), rv(3), wv(1), iv(1), wv(2), iv(2)
    case ('wrrr')
      read(u, *, iostat=ios) wv(1), rv(1), rv(2), rv(3)
    end select
    nxt = 'EOF'
    if (ios <= 0 .or. .true.) then
      read(u, '(A)', iostat=ios2) nxt
      if (ios2 /= 0) nxt = 'EOF'
    end if
    close(u, status='delete')
    call outcome_of(ios, outcome)
    outline = 'case ' // sig // ' |' // text // '| ' // trim(outcome)
    ni = 0
    nr = 0
    nc = 0
    do k = 1, len(sig)
      select case (sig(k:k))
      case ('i')
        ni = ni + 1
        write(outline(len_trim(outline) + 1:), '(1X,I0)') iv(ni)
      case ('r')
        nr = nr + 1
        write(outline(len_trim(outline) + 1:), '(1X,ES25.17E3)') rv(nr)
      case ('a')
        nc = nc + 1
        outline = trim(outline) // ' [' // cv(nc) // ']'
      case ('w')
        outline = trim(outline) // ' [' // wv(count_w(sig(1:k))) // ']'
      end select
    end do
    write(*, '(A)') trim(outline) // ' next=|' // trim(nxt) // '|'
  end subroutine rd

  integer function count_w(s)
    character(len=*), intent(in) :: s
    integer :: k
    count_w = 0
    do k = 1, len(s)
      if (s(k:k) == 'w') count_w = count_w + 1
    end do
  end function count_w

end program list_directed_groups
