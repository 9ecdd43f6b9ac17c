! Uses the installed interface module: a context pushed by a name made from
! a CHARACTER string, an area allocated and released through a pointer.
program consumer_fortran
  use vrxsolvermemorymgt
  implicit none
  integer(8) :: h, st, p
  call SMCNTX(vrx_context_name('CONSUMER'), h, st)
  if (st /= 0 .or. h == 0) stop 1
  call FMALLCP(p, 10_8, st)
  if (st /= 0 .or. p == 0) stop 2
  call FFREEP(p, st)
  if (st /= 0) stop 3
  call DMCNTX(h, st)
  if (st /= 0) stop 4
  print '(a)', 'consumer_fortran ok'
end program consumer_fortran
