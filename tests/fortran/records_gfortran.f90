! Binary records shared with gfortran's own unformatted sequential files:
! records written by WRITE in each byte order are read back with FILRDB,
! value for value, and records written with FILWRTB are read by READ.
! Files of 8-byte words (REAL(8), INTEGER(8), COMPLEX(8)) are record formats
! 1 and 4; files of 4-byte words (REAL(4), INTEGER(4), COMPLEX(4)) are 3
! and 2.
program records_gfortran
  implicit none
  integer :: k
  character(len=13), parameter :: orders(2) = [character(len=13) :: 'BIG_ENDIAN', 'LITTLE_ENDIAN']
  integer(8), parameter :: fmt8(2) = [4_8, 1_8], fmt4(2) = [2_8, 3_8]

  do k = 1, 2
    call eight_byte_words_from_gfortran(trim(orders(k)), fmt8(k))
    call four_byte_words_from_gfortran(trim(orders(k)), fmt4(k))
    call eight_byte_words_to_gfortran(trim(orders(k)), fmt8(k))
    call four_byte_words_to_gfortran(trim(orders(k)), fmt4(k))
  end do
  call chkend()

contains

  subroutine eight_byte_words_from_gfortran(order, expected)
    character(*), intent(in) :: order
    integer(8), intent(in) :: expected
    real(8) :: r(5), rin(5)
    integer(8) :: i(3), iin(3), mixed(2), fmt, size(2)
    complex(8) :: c(2), cin(2)
    real(8) :: x
    integer(8) :: modes(5), f, status, count, delivered, ntypes, types(2), remaining, how, pos(2)

    r = [1.5d0, -2.25d0, 1.0d300, -1.0d-300, 0.0d0]
    i = [1_8, -7_8, huge(1_8)]
    c = [(1.0d0, -2.0d0), (3.5d0, 4.25d0)]
    x = 6.125d0
    open (10, file='records_8.dat', form='unformatted', access='sequential', &
          status='replace', convert=order)
    write (10) r
    write (10) i
    write (10) c
    write (10) i(2), x
    write (10) 'ABCDEFGH'
    close (10)

    modes = [10_8, 5_8, 0_8, 0_8, 0_8]
    call FILOPNB(modes, 'records_8.dat', f, status)
    call check(status == 0, order//': open gfortran file of 8-byte words')
    call FILQRY(f, fmt, size, status)
    call check(fmt == expected, order//': detected format of 8-byte words')

    types(1) = 2
    ntypes = 1
    count = 5
    call FILRDB(f, rin, count, delivered, types, ntypes, status)
    call check(status == 0 .and. delivered == 5 .and. all(rin == r), order//': REAL(8) record')
    types(1) = 1
    count = 3
    call FILRDB(f, iin, count, delivered, types, ntypes, status)
    call check(status == 0 .and. delivered == 3 .and. all(iin == i), order//': INTEGER(8) record')
    types(1) = 5
    count = 4
    call FILRDB(f, cin, count, delivered, types, ntypes, status)
    call check(status == 0 .and. delivered == 4 .and. all(cin == c), order//': COMPLEX(8) record')
    types = [1_8, 2_8]
    ntypes = 2
    count = 2
    call FILRDB(f, mixed, count, delivered, types, ntypes, status)
    call check(status == 0 .and. mixed(1) == -7 .and. transfer(mixed(2), x) == x, &
               order//': INTEGER(8), REAL(8) record')
    types(1) = 3
    ntypes = 1
    count = 1
    call FILRDB(f, mixed, count, delivered, types, ntypes, status)
    call check(status == 0 .and. transfer(mixed(1), 'ABCDEFGH') == 'ABCDEFGH', &
               order//': CHARACTER(8) record')
    call FILRDB(f, mixed, count, delivered, types, ntypes, status)
    call check(status == 1, order//': end of the gfortran file')

    ! The first record in pieces, with the position noted between them.
    call FILREW(f)
    types(1) = 2
    count = 2
    call FILRDBR(f, rin, count, delivered, types, ntypes, remaining, status)
    call check(status == 0 .and. remaining == 24 .and. all(rin(1:2) == r(1:2)), &
               order//': FILRDBR first piece')
    count = 3
    call FILRDBR(f, rin(3), count, delivered, types, ntypes, remaining, status)
    call check(status == 0 .and. remaining == 0 .and. all(rin == r), order//': FILRDBR rest')
    how = 1
    call FILSETPOS(f, how, pos, status)
    call check(status == 0 .and. pos(1) == 0 .and. pos(2) == 48, order//': FILSETPOS position')
    types(1) = 1
    call FILRDB(f, iin, count, delivered, types, ntypes, status)
    call check(status == 0 .and. all(iin == i), order//': reading on after FILSETPOS')
    call FILCLS(f)
  end subroutine

  subroutine four_byte_words_from_gfortran(order, expected)
    character(*), intent(in) :: order
    integer(8), intent(in) :: expected
    integer(4) :: i(6)
    real(4) :: r(4)
    complex(4) :: c(2)
    real(8) :: d(2)
    integer(8) :: iin(6), mixed(3), fmt, size(2)
    real(8) :: rin(4), din(2)
    complex(8) :: cin(2)
    integer(8) :: modes(5), f, status, count, delivered, ntypes, types(3)

    i = [1, -1, 2147483647, -2147483647 - 1, 0, 42]
    r = [1.5, -0.1, huge(1.0), tiny(1.0)]
    c = [(1.0, -2.0), (0.5, 8.0)]
    d = [1.0d300, -3.0d0]
    open (11, file='records_4.dat', form='unformatted', access='sequential', &
          status='replace', convert=order)
    write (11) i
    write (11) r
    write (11) c
    write (11) d
    write (11) i(6), r(1), 'WXYZ'
    close (11)

    modes = [10_8, 6_8, 0_8, 0_8, 0_8]
    call FILOPNB(modes, 'records_4.dat', f, status)
    call check(status == 0, order//': open gfortran file of 4-byte words')
    call FILQRY(f, fmt, size, status)
    call check(fmt == expected, order//': detected format of 4-byte words')

    types(1) = 1
    ntypes = 1
    count = 6
    call FILRDB(f, iin, count, delivered, types, ntypes, status)
    call check(status == 0 .and. delivered == 6 .and. all(iin == int(i, 8)), order//': INTEGER(4) record')
    types(1) = 2
    count = 4
    call FILRDB(f, rin, count, delivered, types, ntypes, status)
    call check(status == 0 .and. delivered == 4 .and. all(rin == real(r, 8)), order//': REAL(4) record')
    types(1) = 5
    count = 4
    call FILRDB(f, cin, count, delivered, types, ntypes, status)
    call check(status == 0 .and. delivered == 4 .and. all(cin == cmplx(c, kind=8)), &
               order//': COMPLEX(4) record')
    types(1) = 15
    count = 2
    call FILRDB(f, din, count, delivered, types, ntypes, status)
    call check(status == 0 .and. delivered == 2 .and. all(din == d), order//': REAL(8) items')
    types = [1_8, 2_8, 3_8]
    ntypes = 3
    count = 3
    call FILRDB(f, mixed, count, delivered, types, ntypes, status)
    call check(status == 0 .and. mixed(1) == 42 .and. transfer(mixed(2), 1.0d0) == 1.5d0 .and. &
               transfer(mixed(3), 'ABCDEFGH') == 'WXYZ    ', order//': INTEGER(4), REAL(4), CHARACTER(4)')
    call FILCLS(f)
  end subroutine

  subroutine eight_byte_words_to_gfortran(order, format)
    character(*), intent(in) :: order
    integer(8), intent(in) :: format
    real(8) :: r(3), rin(3), x
    integer(8) :: i(2), iin(2), f, status, count, ntypes, types(2), mode, j
    complex(8) :: c(1), cin(1)

    r = [2.5d0, -1.0d-10, 7.0d200]
    i = [-5_8, 123456789012_8]
    c = [(1.25d0, -0.5d0)]
    mode = format * 10 + 1
    call FILOPN(mode, 'records_8w.dat', f, status)
    call check(status == 0, order//': open for writing 8-byte words')
    types(1) = 2
    ntypes = 1
    count = 3
    call FILWRTB(f, r, count, types, ntypes, status)
    types(1) = 1
    count = 2
    call FILWRTB(f, i, count, types, ntypes, status)
    types(1) = 5
    count = 2
    call FILWRTB(f, c, count, types, ntypes, status)
    types = [1_8, 2_8]
    ntypes = 2
    count = 2
    call FILWRTB(f, [i(1), transfer(r(1), 1_8)], count, types, ntypes, status)
    call check(status == 0, order//': records of 8-byte words written')
    call FILCLS(f)

    open (12, file='records_8w.dat', form='unformatted', access='sequential', &
          status='old', convert=order)
    read (12) rin
    call check(all(rin == r), order//': READ of REAL(8) written by the library')
    read (12) iin
    call check(all(iin == i), order//': READ of INTEGER(8) written by the library')
    read (12) cin
    call check(all(cin == c), order//': READ of COMPLEX(8) written by the library')
    read (12) j, x
    call check(j == -5 .and. x == 2.5d0, order//': READ of INTEGER(8), REAL(8)')
    close (12, status='delete')
  end subroutine

  subroutine four_byte_words_to_gfortran(order, format)
    character(*), intent(in) :: order
    integer(8), intent(in) :: format
    real(8) :: r(3), d(1)
    real(4) :: rin(3)
    integer(8) :: i(3), f, status, count, ntypes, types(1), mode
    integer(4) :: iin(3)
    complex(8) :: c(1)
    complex(4) :: cin(1)
    real(8) :: din(1)

    r = [2.5d0, -0.125d0, 3.0d0]
    i = [-5_8, 2147483647_8, 0_8]
    c = [(1.25d0, -0.5d0)]
    d = [1.0d-200]
    mode = format * 10 + 1
    call FILOPN(mode, 'records_4w.dat', f, status)
    types(1) = 2
    ntypes = 1
    count = 3
    call FILWRTB(f, r, count, types, ntypes, status)
    types(1) = 1
    call FILWRTB(f, i, count, types, ntypes, status)
    types(1) = 5
    count = 2
    call FILWRTB(f, c, count, types, ntypes, status)
    types(1) = 15
    count = 1
    call FILWRTB(f, d, count, types, ntypes, status)
    call check(status == 0, order//': records of 4-byte words written')
    call FILCLS(f)

    open (13, file='records_4w.dat', form='unformatted', access='sequential', &
          status='old', convert=order)
    read (13) rin
    call check(all(rin == real(r, 4)), order//': READ of REAL(4) written by the library')
    read (13) iin
    call check(all(iin == int(i, 4)), order//': READ of INTEGER(4) written by the library')
    read (13) cin
    call check(all(cin == cmplx(c, kind=4)), order//': READ of COMPLEX(4) written by the library')
    read (13) din
    call check(all(din == d), order//': READ of REAL(8) item written by the library')
    close (13, status='delete')
  end subroutine

end program records_gfortran
