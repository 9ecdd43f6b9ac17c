! Quick start in Fortran: 64-bit integers everywhere, a context named from
! a CHARACTER string, open core through a base array in COMMON, the deck
! named by the first GETLINOPTS call, and FILCLS before STOP.
program quick_start
  use vrxsolvermemorymgt
  implicit none
  integer(8) :: dd
  common /opncor/ dd(1)                ! the base array: areas are indexes into it
  integer(8) :: h, st, idx, deck, opts, res, state, itype
  integer(8) :: length(2), pos(2)
  character(80) :: card
  character(16) :: keyword

  call SMCNTX(vrx_context_name('SOLVER'), h, st)
  if (st /= 0) stop 1
  call FMALLC(dd, idx, 1000_8, st)     ! 1000 words; dd(idx) is the first
  if (st /= 0) stop 2
  call clear(dd(idx), 1000_8)          ! hand the area on as an array

  call FILOPN(0_8, 'deck.dat', deck, st)
  if (st /= 0) stop 3
  opts = VRX_GETLIN_ALL                ! includes the deck bit 0x400
  state = 0
  do
    call GETLINOPTS(deck, opts, card, length, keyword, state, itype, pos, res)
    if (res /= 0) exit
    write (*, '(i2, 1x, a)') itype, card(1:max(1, int(length(1))))
  end do
  call GTLCLOS(deck)                   ! statistics, reader reset
  call FILCLS(deck)

  call FFREE(dd, idx, st)
  call PMCNTX(st)
  call DMCNTX(h, st)
end program quick_start

subroutine clear(a, n)
  implicit none
  integer(8) :: n, a(n)
  a = 0
end subroutine
