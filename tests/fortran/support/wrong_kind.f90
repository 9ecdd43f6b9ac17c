! Compiled by a test that expects the compiler to refuse it: a default-kind
! integer passed where the library takes INTEGER(8).
program wrong_kind
  use vrxsolvermemorymgt
  implicit none
  integer :: h, st
  call SMCNTX(vrx_context_name('SOLVER'), h, st)
end program wrong_kind
