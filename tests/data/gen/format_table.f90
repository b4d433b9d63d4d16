! Generates format_table.txt: reference output of gfortran formatted WRITE
! statements to an external sequential file, used by the C++ format engine
! unit tests.  Each case is written to a real file, which is then read back
! byte for byte (stream access) so that every record is recorded exactly,
! including any trailing blanks.
!
! Output format, one block per case:
!   case <name>
!   layout <format text without the outer parentheses>
!   item i|d|s|l <value>        (one line per output-list item, in order)
!   record |<record text>|      (one line per record produced)
!   end
module table_writer
  implicit none
  private
  public :: u, fmt, begin_case, finish_case, pi, pd, ps, pl
  public :: ci, cd, cs, cl, c0, report_count

  integer :: u = -1
  character(len=:), allocatable :: fmt
  character(len=*), parameter :: tmpname = 'format_table.tmp'
  integer, parameter :: maxcases = 1000
  character(len=64) :: names(maxcases)
  integer :: ncases = 0

contains

  subroutine begin_case(name, layout)
    character(len=*), intent(in) :: name, layout
    integer :: k
    if (len(name) == 0 .or. index(name, ' ') /= 0) error stop 'bad case name'
    do k = 1, ncases
      if (names(k) == name) then
        write(0, '(A)') 'duplicate case name: '//name
        error stop 1
      end if
    end do
    ncases = ncases + 1
    names(ncases) = name
    write(*, '(A)') 'case '//name
    write(*, '(A)') 'layout '//layout
    fmt = '('//layout//')'
    open(newunit=u, file=tmpname, status='replace', form='formatted', &
         access='sequential', action='write')
  end subroutine begin_case

  subroutine finish_case()
    character(len=:), allocatable :: buf
    integer :: sz, i, start
    close(u)
    open(newunit=u, file=tmpname, status='old', access='stream', &
         form='unformatted', action='read')
    inquire(unit=u, size=sz)
    allocate(character(len=sz) :: buf)
    if (sz > 0) read(u) buf
    close(u, status='delete')
    start = 1
    do i = 1, sz
      if (buf(i:i) == achar(10)) then
        write(*, '(A)') 'record |'//buf(start:i-1)//'|'
        start = i + 1
      end if
    end do
    if (start <= sz) error stop 'unterminated final record'
    write(*, '(A)') 'end'
  end subroutine finish_case

  subroutine pi(v)
    integer, intent(in) :: v
    write(*, '(A,I0)') 'item i ', v
  end subroutine pi

  subroutine pd(v)
    real(8), intent(in) :: v
    character(len=40) :: t
    write(t, '(ES25.17E3)') v
    write(*, '(A)') 'item d '//trim(adjustl(t))
  end subroutine pd

  subroutine ps(v)
    character(len=*), intent(in) :: v
    write(*, '(A)') 'item s |'//v//'|'
  end subroutine ps

  subroutine pl(v)
    logical, intent(in) :: v
    if (v) then
      write(*, '(A)') 'item l T'
    else
      write(*, '(A)') 'item l F'
    end if
  end subroutine pl

  ! Case with integer items only.
  subroutine ci(name, layout, v)
    character(len=*), intent(in) :: name, layout
    integer, intent(in) :: v(:)
    integer :: k
    call begin_case(name, layout)
    do k = 1, size(v)
      call pi(v(k))
    end do
    write(u, fmt) v
    call finish_case()
  end subroutine ci

  ! Case with real(8) items only.
  subroutine cd(name, layout, v)
    character(len=*), intent(in) :: name, layout
    real(8), intent(in) :: v(:)
    integer :: k
    call begin_case(name, layout)
    do k = 1, size(v)
      call pd(v(k))
    end do
    write(u, fmt) v
    call finish_case()
  end subroutine cd

  ! Case with character items only (all of the same length).  Zero-length
  ! strings must be written as scalars: gfortran transfers nothing for an
  ! assumed-shape array of zero-length elements, which would not be the
  ! behaviour of a write of an empty character variable.
  subroutine cs(name, layout, v)
    character(len=*), intent(in) :: name, layout
    character(len=*), intent(in) :: v(:)
    integer :: k
    if (len(v) == 0) error stop 'cs: use a scalar write for empty strings'
    call begin_case(name, layout)
    do k = 1, size(v)
      call ps(v(k))
    end do
    write(u, fmt) v
    call finish_case()
  end subroutine cs

  ! Case with logical items only.
  subroutine cl(name, layout, v)
    character(len=*), intent(in) :: name, layout
    logical, intent(in) :: v(:)
    integer :: k
    call begin_case(name, layout)
    do k = 1, size(v)
      call pl(v(k))
    end do
    write(u, fmt) v
    call finish_case()
  end subroutine cl

  ! Case with an empty output list.
  subroutine c0(name, layout)
    character(len=*), intent(in) :: name, layout
    call begin_case(name, layout)
    write(u, fmt)
    call finish_case()
  end subroutine c0

  subroutine report_count()
    write(0, '(A,I0,A)') 'format_table: ', ncases, ' cases written'
  end subroutine report_count

end module table_writer

program format_table
  use table_writer
  implicit none
  real(8) :: negzero, dmax, dmin_sub
  character(len=1) :: chars(100)
  character(len=*), parameter :: alphabet = &
       'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'
  integer :: k

  negzero = sign(0.0d0, -1.0d0)
  dmax = huge(1.0d0)
  dmin_sub = nearest(0.0d0, 1.0d0)
  do k = 1, 100
    chars(k) = alphabet(mod(k - 1, len(alphabet)) + 1:mod(k - 1, len(alphabet)) + 1)
  end do

  ! ------------------------------------------------------------------
  ! Integer editing: Iw, Iw.m, I0
  ! ------------------------------------------------------------------
  call ci('i5_pos', 'I5', [42])
  call ci('i5_neg', 'I5', [-42])
  call ci('i5_zero', 'I5', [0])
  call ci('i1_zero', 'I1', [0])
  call ci('i1_digit', 'I1', [7])
  call ci('i1_neg_overflow', 'I1', [-1])
  call ci('i2_exact_neg', 'I2', [-9])
  call ci('i2_2_five', 'I2.2', [5])
  call ci('i2_2_zero', 'I2.2', [0])
  call ci('i2_2_overflow', 'I2.2', [123])
  call ci('i5_3_neg_five', 'I5.3', [-5])
  call ci('i5_3_pos', 'I5.3', [7])
  call ci('i3_3_neg_overflow', 'I3.3', [-5])
  call ci('i3_0_zero', 'I3.0', [0])
  call ci('i3_0_nonzero', 'I3.0', [7])
  call ci('i1_0_zero', 'I1.0', [0])
  call ci('i3_overflow', 'I3', [12345])
  call ci('i3_neg100_overflow', 'I3', [-100])
  call ci('i4_neg100_fits', 'I4', [-100])
  call ci('i3_999_fits', 'I3', [999])
  call ci('i11_int_max', 'I11', [huge(0)])
  call ci('i11_int_min', 'I11', [-huge(0) - 1])
  call ci('i10_int_min_overflow', 'I10', [-huge(0) - 1])
  call ci('i10_int_max_fits', 'I10', [huge(0)])
  call ci('i12_10_neg', 'I12.10', [-123])
  call ci('i0_values', 'I0,1X,I0,1X,I0', [42, -7, 0])
  call ci('i5_repeat3', '3I5', [1, -2, 3])
  call ci('i6_mixed_signs', 'I6,I6,I6,I6', [100000, -99999, 1, -1])

  ! ------------------------------------------------------------------
  ! Fixed-point editing: Fw.d
  ! ------------------------------------------------------------------
  call cd('f5_2_tie_0125', 'F5.2', [0.125d0])
  call cd('f5_2_tie_0375', 'F5.2', [0.375d0])
  call cd('f5_2_tie_neg_0125', 'F5.2', [-0.125d0])
  call cd('f4_1_tie_025', 'F4.1', [0.25d0])
  call cd('f4_1_tie_075', 'F4.1', [0.75d0])
  call cd('f3_0_tie_2_5', 'F3.0', [2.5d0])
  call cd('f3_0_tie_0_5', 'F3.0', [0.5d0])
  call cd('f3_0_tie_1_5', 'F3.0', [1.5d0])
  call cd('f4_0_tie_neg_2_5', 'F4.0', [-2.5d0])
  call cd('f6_2_below_tie_2675', 'F6.2', [2.675d0])
  call cd('f7_2_below_tie_1005', 'F7.2', [1.005d0])
  call cd('f4_1_below_tie_995', 'F4.1', [9.95d0])
  call cd('f5_1_above_tie_9995', 'F5.1', [99.95d0])
  call cd('f4_1_above_tie_005', 'F4.1', [0.05d0])
  call cd('f7_3_above_tie_00005', 'F7.3', [0.0005d0])
  call cd('f8_3_pos', 'F8.3', [123.456d0])
  call cd('f8_3_neg', 'F8.3', [-123.456d0])
  call cd('f8_3_exact_fit', 'F8.3', [1234.5678d0])
  call cd('f8_3_overflow', 'F8.3', [12345.678d0])
  call cd('f8_3_neg_exact_fit', 'F8.3', [-234.5678d0])
  call cd('f8_3_neg_overflow', 'F8.3', [-1234.5678d0])
  call cd('f8_3_zero', 'F8.3', [0.0d0])
  call cd('f5_2_neg_rounds_to_zero', 'F5.2', [-0.001d0])
  call cd('f5_2_negzero', 'F5.2', [negzero])
  call cd('f6_0_neg_rounds_to_zero', 'F6.0', [-0.4d0])
  call cd('f10_3_tiny_pos', 'F10.3', [1.0d-10])
  call cd('f10_3_tiny_neg', 'F10.3', [-1.0d-10])
  call cd('f8_5_very_tiny', 'F8.5', [1.0d-300])
  call cd('f4_2_half_fits_with_zero', 'F4.2', [0.5d0])
  call cd('f3_2_half_drops_zero', 'F3.2', [0.5d0])
  call cd('f4_2_neg_half_drops_zero', 'F4.2', [-0.5d0])
  call cd('f3_2_neg_half_overflow', 'F3.2', [-0.5d0])
  call cd('f3_2_zero_drops_zero', 'F3.2', [0.0d0])
  call cd('f2_1_tiny_drops_zero', 'F2.1', [0.04d0])
  call cd('f10_0_pos', 'F10.0', [12345.678d0])
  call cd('f10_0_zero', 'F10.0', [0.0d0])
  call cd('f10_0_small', 'F10.0', [0.4d0])
  call cd('f10_0_neg', 'F10.0', [-7.5d0])
  call cd('f2_0_zero', 'F2.0', [0.0d0])
  call cd('f1_0_zero_overflow', 'F1.0', [0.0d0])
  call cd('f3_0_neg_small', 'F3.0', [-0.2d0])
  call cd('f20_3_1e15', 'F20.3', [1.0d15])
  call cd('f20_3_neg_1e15_overflow', 'F20.3', [-1.0d15])
  call cd('f25_3_1e20', 'F25.3', [1.0d20])
  call cd('f30_2_1e23', 'F30.2', [1.0d23])
  call cd('f5_1_overflow_1e10', 'F5.1', [1.0d10])
  call cd('f25_20_tenth', 'F25.20', [0.1d0])
  call cd('f10_6_pi', 'F10.6', [3.14159265358979d0])
  call cd('f6_2_carry_999', 'F6.2', [9.999d0])
  call cd('f5_2_carry_overflow', 'F5.2', [99.999d0])
  call cd('f6_2_repeat', '3F6.2', [1.0d0, -2.25d0, 1000.0d0])
  call cd('f19_6_large', 'F19.6', [-123456789.123456d0])

  ! ------------------------------------------------------------------
  ! Exponent editing: Ew.d, Ew.dEe, Dw.d
  ! ------------------------------------------------------------------
  call cd('e12_4_one', 'E12.4', [1.0d0])
  call cd('e12_4_neg_one', 'E12.4', [-1.0d0])
  call cd('e12_4_zero', 'E12.4', [0.0d0])
  call cd('e12_4_negzero', 'E12.4', [negzero])
  call cd('e12_4_pos', 'E12.4', [123.456d0])
  call cd('e12_4_neg_small', 'E12.4', [-0.00123d0])
  call cd('e15_8_pi', 'E15.8', [3.14159265358979d0])
  call cd('e10_3_exp3_pos', 'E10.3', [1.0d100])
  call cd('e10_3_1e_minus100_exp_minus99', 'E10.3', [1.0d-100])
  call cd('e10_3_exp3_neg', 'E10.3', [1.0d-101])
  call cd('e12_4_exp3_neg_value', 'E12.4', [-2.5d-150])
  call cd('e12_4_huge', 'E12.4', [dmax])
  call cd('e12_4_subnormal', 'E12.4', [dmin_sub])
  call cd('e10_3_exp_plus99', 'E10.3', [1.0d98])
  call cd('e10_3_carry_exponent', 'E10.3', [9.9996d0])
  call cd('e10_3_no_carry', 'E10.3', [9.9949d0])
  call cd('e10_3_carry_to_exp3', 'E10.3', [9.9996d99])
  call cd('e9_2_tie_0125', 'E9.2', [0.125d0])
  call cd('e9_2_tie_0375', 'E9.2', [0.375d0])
  call cd('e9_2_tie_neg_0625', 'E9.2', [-0.0625d0])
  call cd('e9_3_exact_fit', 'E9.3', [1.0d0])
  call cd('e8_3_drops_zero', 'E8.3', [1.0d0])
  call cd('e9_3_neg_drops_zero', 'E9.3', [-1.0d0])
  call cd('e8_3_neg_overflow', 'E8.3', [-1.0d0])
  call cd('e5_3_overflow', 'E5.3', [1.0d0])
  call cd('e12_4_e3_one', 'E12.4E3', [1.0d0])
  call cd('e12_4_e3_exp3', 'E12.4E3', [1.0d100])
  call cd('e12_4_e3_neg_exp3', 'E12.4E3', [-1.0d-100])
  call cd('e10_2_e1_fits', 'E10.2E1', [1.0d5])
  call cd('e10_2_e1_overflow', 'E10.2E1', [1.0d10])
  call cd('e14_5_e4_tiny', 'E14.5E4', [1.0d-300])
  call cd('e12_4_e3_zero', 'E12.4E3', [0.0d0])
  call cd('e12_4_repeat', '3E12.4', [1.0d-3, -5.5d7, 42.0d0])
  call cd('d12_4_one', 'D12.4', [1.0d0])
  call cd('d12_4_neg', 'D12.4', [-2.5d0])
  call cd('d10_3_exp3_pos', 'D10.3', [1.0d100])
  call cd('d10_3_exp3_neg', 'D10.3', [-1.0d-101])
  call cd('d10_3_carry_exponent', 'D10.3', [9.9996d0])
  call cd('d8_3_drops_zero', 'D8.3', [1.0d0])
  call cd('d20_12_third', 'D20.12', [1.0d0 / 3.0d0])

  ! ------------------------------------------------------------------
  ! Scale factor kP
  ! ------------------------------------------------------------------
  call cd('p1_e15_8_one', '1P,E15.8', [1.0d0])
  call cd('p1_e12_4_neg', '1P,E12.4', [-123.456d0])
  call cd('p1_e12_4_zero', '1P,E12.4', [0.0d0])
  call cd('p1_e10_3_exp3', '1P,E10.3', [1.0d100])
  call cd('p1_e12_4_carry', '1P,E12.4', [9.99996d0])
  call cd('p1_e12_4_small', '1P,E12.4', [0.000123456d0])
  call cd('p1_e10_3_neg_exact_fit', '1P,E10.3', [-1.5d0])
  call cd('p1_e9_3_neg_overflow', '1P,E9.3', [-1.5d0])
  call cd('p1_nocomma_e12_4', '1PE12.4', [123.456d0])
  call cd('p1_d15_8', '1P,D15.8', [-0.00314159d0])
  call cd('p1_e_then_f', '1P,E15.8,F10.3', [1.0d0, 1.5d0])
  call cd('p1_f10_3', '1P,F10.3', [1.5d0])
  call cd('p1_f8_3_neg', '1P,F8.3', [-12.25d0])
  call cd('p1_f6_3_overflow', '1P,F6.3', [12.25d0])
  call cd('p1_e_then_p0_e', '1P,E12.4,0P,E12.4', [123.456d0, 123.456d0])
  call cd('p1_f_then_p0_f', '1P,F8.3,0P,F8.3', [1.5d0, 1.5d0])
  call cd('p2_e12_4', '2P,E12.4', [123.456d0])
  call cd('p2_e12_4_small', '2P,E12.4', [0.00123456d0])
  call cd('p3_e12_4', '3P,E12.4', [123.456d0])
  call cd('pm1_e12_4', '-1P,E12.4', [123.456d0])
  call cd('pm2_e12_4', '-2P,E12.4', [-123.456d0])
  call cd('pm2_f8_3', '-2P,F8.3', [123.456d0])
  call cd('p2_f10_3', '2P,F10.3', [-1.2345d0])
  call cd('p1_g12_4_fixed_range', '1P,G12.4', [1.0d0])
  call cd('p1_g12_4_exp_range', '1P,G12.4', [1.0d10])
  call cd('p1_g12_4_small', '1P,G12.4', [0.0123d0])
  call cd('p1_persists_on_reversion', 'E12.4,1P,(F8.3)', [1.5d0, 1.5d0, 1.5d0])
  call cd('p1_persists_across_records', '1P,E12.4,/,F8.3', [2.0d0, 2.0d0])

  ! ------------------------------------------------------------------
  ! Generalised editing: Gw.d
  ! ------------------------------------------------------------------
  call cd('g12_4_0_0999', 'G12.4', [0.0999d0])
  call cd('g12_4_0_1', 'G12.4', [0.1d0])
  call cd('g12_4_0_09999999', 'G12.4', [0.09999999d0])
  call cd('g12_4_0_09994', 'G12.4', [0.09994d0])
  call cd('g12_4_one', 'G12.4', [1.0d0])
  call cd('g12_4_9_9999', 'G12.4', [9.9999d0])
  call cd('g12_4_9_9994', 'G12.4', [9.9994d0])
  call cd('g12_4_ten', 'G12.4', [10.0d0])
  call cd('g12_4_99_99', 'G12.4', [99.99d0])
  call cd('g12_4_999_96', 'G12.4', [999.96d0])
  call cd('g12_4_9999_4', 'G12.4', [9999.4d0])
  call cd('g12_4_9999_6', 'G12.4', [9999.6d0])
  call cd('g12_4_1e4', 'G12.4', [1.0d4])
  call cd('g12_4_1e_minus5', 'G12.4', [1.0d-5])
  call cd('g12_4_zero', 'G12.4', [0.0d0])
  call cd('g12_4_neg', 'G12.4', [-1.5d0])
  call cd('g12_4_neg_tiny', 'G12.4', [-1.0d-5])
  call cd('g12_4_negzero', 'G12.4', [negzero])
  call cd('g12_4_exp3', 'G12.4', [1.0d100])
  call cd('g15_7_1e10', 'G15.7', [1.0d10])
  call cd('g15_7_123456_7', 'G15.7', [123456.7d0])
  call cd('g8_2_overflow', 'G8.2', [-123.0d0])
  call cd('g10_3_e3', 'G12.3E3', [1.0d-50])
  call cd('g12_4_repeat', '3G12.4', [0.5d0, 5.0d4, -250.0d0])
  call ci('g8_3_integer', 'G8.3', [42])
  call ci('g8_3_neg_integer', 'G8.3', [-42])
  call ci('g2_1_integer_overflow', 'G2.1', [123])
  call cs('g5_1_character', 'G5.1', ['ab'])
  call cs('g2_1_character_truncate', 'G2.1', ['abcd'])
  call cl('g4_1_logical', 'G4.1,G4.1', [.true., .false.])

  ! ------------------------------------------------------------------
  ! Character editing: Aw, A
  ! ------------------------------------------------------------------
  call cs('a5_shorter', 'A5', ['abc'])
  call cs('a2_longer', 'A2', ['abcdef'])
  call cs('a3_exact', 'A3', ['xyz'])
  call cs('a1_longer', 'A1', ['xyz'])
  call cs('a_alone', 'A', ['hello world'])
  call cs('a_keeps_trailing_blanks', 'A,"|"', ['ab  '])
  call begin_case('a3_empty_string', 'A3,"|"')
  call ps('')
  write(u, fmt) ''
  call finish_case()

  call begin_case('a_empty_string', '"[",A,"]"')
  call ps('')
  write(u, fmt) ''
  call finish_case()

  call begin_case('a_empty_string_between', 'A,A,A')
  call ps('x'); call ps(''); call ps('y')
  write(u, fmt) 'x', '', 'y'
  call finish_case()

  call cs('a_three_concat', 'A,A,A', ['ab', 'cd', 'ef'])
  call cs('a1_five_with_three_items', '5A1', ['a', 'b', 'c'])
  call cs('a12_version', 'A12', ['Version 1.0'])
  call cs('a4_truncates_left_part', '3A4', ['abcdef', 'ghijkl', 'mn    '])
  call cs('a10_leading_blanks', 'A10', [' x '])

  ! ------------------------------------------------------------------
  ! Logical editing: Lw
  ! ------------------------------------------------------------------
  call cl('l1_true', 'L1', [.true.])
  call cl('l1_false', 'L1', [.false.])
  call cl('l5_true', 'L5', [.true.])
  call cl('l3_false', 'L3', [.false.])
  call cl('l2_repeat', '3L2', [.true., .false., .true.])
  call cl('l_with_literals', '"flag=",L1,", other=",L4', [.false., .true.])

  ! ------------------------------------------------------------------
  ! Positioning and literals: nX, quoted strings
  ! ------------------------------------------------------------------
  call ci('x5_before_int', '5X,I3', [7])
  call ci('x3_between_ints', 'I3,3X,I3', [1, 2])
  call ci('x2_trailing_after_int', 'I3,2X', [1, 2])
  call cd('x2_trailing_after_f', 'F10.3,2X', [1.5d0])
  call cs('x5_between_strings', 'A,5X,A', ['ab', 'cd'])
  call c0('x3_trailing_after_literal', '"abc",3X')
  call c0('x3_before_literal', '3X,"a"')
  call c0('x_only', '4X')
  call c0('x2_then_blank_literal', '"a",2X," "')
  call ci('x2_before_slash', 'I3,2X,/,I3', [1, 2])
  call ci('x2_in_group_before_reversion', '(I2,2X)', [1, 2])
  call ci('x1_leading_int', '1X,I3,1X,I3', [-1, 22])
  call ci('x_then_literal_trailing_blank', 'I2,"  "', [5])
  call c0('lit_double_quotes', '"hello"')
  call c0('lit_single_quotes', "'hello'")
  call c0('lit_doubled_double_quote', '"it""s"')
  call c0('lit_doubled_single_quote', "'it''s'")
  call c0('lit_single_inside_double', '"it''s"')
  call c0('lit_double_inside_single', "'say ""hi""'")
  call c0('lit_only_quote', '""""')
  call c0('lit_empty', '"",I3')
  call c0('lit_leading_and_trailing_blanks', '"  padded  "')
  call c0('lit_commas_parens_inside', '"a,b (c) /d/"')
  call ci('lit_mixed_quotes_with_items', '"x=",I2,'' y='',I2', [3, 4])

  ! ------------------------------------------------------------------
  ! Slash editing
  ! ------------------------------------------------------------------
  call ci('slash_middle', 'I3,/,I3', [1, 2])
  call ci('slash_leading', '/,I3', [1])
  call ci('slash_trailing', 'I3,/', [1])
  call ci('slash_double', 'I3,//,I3', [1, 2])
  call ci('slash_no_commas', 'I3/I3', [1, 2])
  call ci('slash_double_no_commas', 'I3//I3', [1, 2])
  call ci('slash_repeat_count', 'I3,3/,I3', [1, 2])
  call c0('slash_three_alone', '/,/,/')
  call c0('slash_one_alone', '/')
  call c0('slash_between_literals', '"a"/"b"')
  call c0('slash_literals_trailing', '"a",/,"b",/')
  call c0('empty_format', '')

  ! ------------------------------------------------------------------
  ! Repeat counts and nested groups
  ! ------------------------------------------------------------------
  call ci('group_2_i3_1x', '2(I3,1X)', [1, 2])
  call cs('group_3_2x_a4', '3(2X,A4)', ['ab', 'cd', 'ef'])
  call cs('group_20_2x_a4_six_items', '20(2X,A4)', &
          ['AAAA', 'BBBB', 'CCCC', 'DDDD', 'EEEE', 'FFFF'])
  call ci('group_1_5i8', '1(5I8)', [1, 22, 333, 4444, 55555])
  call ci('group_nested_repeat', '2(2(I1,"-"),"|")', [1, 2, 3, 4])
  call c0('group_literals_only', '2(3X,"ab")')
  call ci('group_literal_after_last_item', '2(I3,"x")', [1, 2])
  call ci('group_literal_then_tail', '2(I3,"x"),"end"', [1, 2])
  call ci('group_stops_inside_repeat', '2(I3,"x"),"end"', [1])
  call ci('group_repeat_3i4_two_items', '3I4,"end"', [1, 2])
  call ci('group_deep_nesting', '2(1X,2(I2,2("*")))', [1, 2, 3, 4])
  call c0('group_78_equals', '/,1X,78("="),/')
  call c0('group_repeat_slash_inside', '2("a",/)')

  ! Mixed integer/real group: 2(I2,2(F5.1))
  call begin_case('group_i2_2f5_1', '2(I2,2(F5.1))')
  call pi(1); call pd(1.5d0); call pd(2.5d0)
  call pi(2); call pd(-3.5d0); call pd(4.25d0)
  write(u, fmt) 1, 1.5d0, 2.5d0, 2, -3.5d0, 4.25d0
  call finish_case()

  ! ------------------------------------------------------------------
  ! Format reversion
  ! ------------------------------------------------------------------
  call ci('rev_no_group_single', 'I3', [1, 2, 3])
  call ci('rev_no_group_pair', 'I3,I3', [1, 2, 3, 4, 5])
  call ci('rev_no_group_literal', '"a=",I3', [1, 2, 3])
  call ci('rev_one_group_repeat_applies', '"a",2(I2)', [1, 2, 3, 4, 5])
  call ci('rev_one_group_tail_literal', '"x",2(I2,1X),"y"', [1, 2, 3, 4, 5, 6, 7])
  call ci('rev_nested_in_last_group', 'I2,(I3,2(I4))', [1, 2, 3, 4, 5, 6, 7, 8])
  call ci('rev_nested_repeat_last_group', 'I1,2(I2,3(I3))', &
          [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12])
  call ci('rev_rightmost_of_several', '2(I2),"|",3(I3)', &
          [1, 2, 3, 4, 5, 6, 7, 8, 9])
  call ci('rev_rightmost_then_literal', '2(I2),"|",3(I3),"end"', &
          [1, 2, 3, 4, 5, 6, 7, 8, 9])
  call ci('rev_error_codes', '1X,"Error codes are ",1(5I8)', &
          [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12])
  call ci('rev_literal_before_group', '"hdr",3(1X,I2)', [1, 2, 3, 4, 5, 6, 7])
  call ci('rev_group_with_slash', '"T",(I2,/,I3)', [1, 2, 3, 4])
  call ci('rev_unrepeated_group', '"<",(I2),">"', [1, 2, 3])
  call cs('rev_group_of_a', 'A,(1X,A)', ['aa', 'bb', 'cc'])
  call cd('rev_real_group', 'F6.2,2(E10.3)', [1.0d0, 2.0d0, 3.0d0, 4.0d0, 5.0d0])

  call begin_case('rev_a_then_2i3', 'A,2(I3)')
  call ps('hdr')
  do k = 1, 6
    call pi(k)
  end do
  write(u, fmt) 'hdr', (k, k = 1, 6)
  call finish_case()

  ! ------------------------------------------------------------------
  ! Output list exhausted before the format
  ! ------------------------------------------------------------------
  call ci('stop_group_reversion_5_items', '2(I3,1X),"x"', [1, 2, 3, 4, 5])
  call ci('stop_after_literal', 'I3,"a",I3,"b"', [1])
  call c0('stop_zero_items', '"lit",I3,"more"')
  call c0('stop_zero_items_x_before', '"lit",3X,I3')
  call c0('stop_zero_items_first_is_data', 'I3,"more"')
  call ci('stop_x_and_literal_written', 'I3,2X,"z",I3', [1])
  call c0('stop_zero_items_across_slash', '"a",/,"b",I3')
  call ci('stop_slash_and_literal_after_last', '"a",I3,/,"b"', [1])
  call ci('stop_colon_one_item', 'I3,:,"x"', [1])
  call ci('stop_colon_in_group', '2(I3,:,", ")', [1, 2])
  call ci('stop_colon_not_reached', 'I3,:,"x",I3', [1, 2])
  call c0('stop_colon_zero_items', '"a",:,"b"')

  ! ------------------------------------------------------------------
  ! Typical program layouts
  ! ------------------------------------------------------------------
  call cd('typ_coordinate_accuracy', '1X,"The coordinate accuracy is now set at ",1P,E15.8', &
          [1.0d-8])
  call cd('typ_madelung', &
          '/," Madelung sum accuracy redefined to ",E12.4,/,/," reciprocal space weighting = ",E12.4,/', &
          [1.0d-6, 0.75d0])

  call begin_case('typ_a40_f19_6', 'A40,2X,F19.6')
  call ps('Total lattice energy (kJ/mol)')
  call pd(-123.4567891d0)
  write(u, fmt) 'Total lattice energy (kJ/mol)', -123.4567891d0
  call finish_case()

  call begin_case('typ_version_banner', &
       '" KALMORT Version ",A12," Dated ",A14,".",/," Needs VESTROMAL version ",A12,' // &
       '" or higher",/," Run on ",I4,"-",I2.2,"-",I2.2,"  ",I2.2,":",I2.2,/,A,/')
  call ps('2.0.1')
  call ps('1 March 2024')
  call ps('3.1')
  call pi(2024); call pi(3); call pi(7); call pi(9); call pi(5)
  call ps(' Host: node01')
  write(u, fmt) '2.0.1', '1 March 2024', '3.1', 2024, 3, 7, 9, 5, ' Host: node01'
  call finish_case()

  call cs('typ_80a1_100_items', '1X,80A1', chars)
  call cd('typ_three_coords', '1X,3F12.6', [0.25d0, -0.125d0, 1.0d0 / 3.0d0])

  call begin_case('typ_atom_line', '1X,I4,2X,A8,3F10.5,2X,A')
  call pi(12); call ps('C_F1'); call pd(0.1234567d0); call pd(-0.5d0)
  call pd(0.999996d0); call ps('ok')
  write(u, fmt) 12, 'C_F1', 0.1234567d0, -0.5d0, 0.999996d0, 'ok'
  call finish_case()

  call cd('typ_energy_units', '" Energy = ",F16.8," eV"', [-1234.56789012d0])

  call begin_case('typ_label_int_real', '1X,A,I5,F12.6')
  call ps('Cycle'); call pi(17); call pd(-0.000123d0)
  write(u, fmt) 'Cycle', 17, -0.000123d0
  call finish_case()

  call begin_case('typ_converged_flag', '1X,"Converged: ",L1,"  after ",I3," steps, gnorm =",1P,E11.3')
  call pl(.true.); call pi(42); call pd(2.5d-7)
  write(u, fmt) .true., 42, 2.5d-7
  call finish_case()

  call begin_case('typ_table_rows_reversion', '1X,"Rows:",/,(1X,I3,F9.4,1X,A3)')
  call pi(1); call pd(0.5d0); call ps('Na ')
  call pi(2); call pd(-1.25d0); call ps('Cl ')
  call pi(3); call pd(10.0d0); call ps('O  ')
  write(u, fmt) 1, 0.5d0, 'Na ', 2, -1.25d0, 'Cl ', 3, 10.0d0, 'O  '
  call finish_case()

  call cd('typ_cell_params', '" a =",F10.5," b =",F10.5," c =",F10.5,/,' // &
          '" alpha =",F9.4," beta =",F9.4," gamma =",F9.4', &
          [5.4321d0, 6.0d0, 7.89012d0, 90.0d0, 104.5678d0, 90.0d0])
  call cd('typ_matrix_3x3', '3(1X,3F10.5,/)', &
          [1.0d0, 0.0d0, 0.0d0, 0.0d0, 1.0d0, 0.0d0, 0.0d0, 0.0d0, 1.0d0])
  call cd('typ_d_exponent_output', '1X,"Second derivative =",1P,D16.8', [-4.5d-12])

  call report_count()
end program format_table
