! gfortran's own unformatted sequential READ and WRITE of the files the
! record benchmark also reads and writes with the library: the peer the
! figures are compared with. Called from C; `big` chooses CONVERT=.
module bench_records_peer
  use iso_c_binding
  implicit none
contains

  function file_name(path, n) result(name)
    character(kind=c_char), intent(in) :: path(*)
    integer(c_int64_t), intent(in) :: n
    character(len=n) :: name
    integer :: i
    do i = 1, int(n)
      name(i:i) = path(i)
    end do
  end function

  function order(big) result(c)
    integer(c_int), intent(in) :: big
    character(len=13) :: c
    c = merge('BIG_ENDIAN   ', 'LITTLE_ENDIAN', big /= 0)
  end function

  ! nrec records of nval REAL(8) (kind 8) or REAL(4) (kind 4) values.
  subroutine peer_write(path, plen, kind, nrec, nval, big) bind(C, name='peer_write')
    character(kind=c_char), intent(in) :: path(*)
    integer(c_int64_t), value :: plen, nrec, nval
    integer(c_int), value :: kind, big
    real(8), allocatable :: a8(:)
    real(4), allocatable :: a4(:)
    integer(c_int64_t) :: i
    integer :: u
    open (newunit=u, file=file_name(path, plen), form='unformatted', access='sequential', &
          status='replace', convert=trim(order(big)))
    if (kind == 8) then
      allocate (a8(nval))
      do i = 1, nval
        a8(i) = real(i, 8) * 0.5d0
      end do
      do i = 1, nrec
        a8(1) = real(i, 8)
        write (u) a8
      end do
    else
      allocate (a4(nval))
      do i = 1, nval
        a4(i) = real(i, 4) * 0.5
      end do
      do i = 1, nrec
        a4(1) = real(i, 4)
        write (u) a4
      end do
    end if
    close (u)
  end subroutine

  ! Reads every record; returns the sum of the first value of each record.
  function peer_read(path, plen, kind, nrec, nval, big) result(total) bind(C, name='peer_read')
    character(kind=c_char), intent(in) :: path(*)
    integer(c_int64_t), value :: plen, nrec, nval
    integer(c_int), value :: kind, big
    real(c_double) :: total
    real(8), allocatable :: a8(:)
    real(4), allocatable :: a4(:)
    integer(c_int64_t) :: i
    integer :: u
    total = 0
    open (newunit=u, file=file_name(path, plen), form='unformatted', access='sequential', &
          status='old', convert=trim(order(big)))
    if (kind == 8) then
      allocate (a8(nval))
      do i = 1, nrec
        read (u) a8
        total = total + a8(1)
      end do
    else
      allocate (a4(nval))
      do i = 1, nrec
        read (u) a4
        total = total + a4(1)
      end do
    end if
    close (u)
  end function

end module bench_records_peer
