! Fetches memory-layer message texts with FGMEMS as solver code does:
! four characters per 8-byte word, blank-filled, status 0 or 1.
program memory_messages
  implicit none
  integer(8) :: code, nwords, needed, status, unit, h
  integer(8) :: nm(2)
  integer(8) :: words(20)
  character(len=160) :: text


  code = 210
  nwords = 20
  call FGMEMS(code, words, nwords, needed, status)
  call check(status == 0, 'status 0 for code 210')
  call check(needed == 8, 'code 210 needs 8 words')
  call unpack(words, needed, text)
  call check(text == 'Specified context was not found.', 'text of code 210')
  call check(words(9) == transfer('        ', words(9)), 'word 9 stays blank')

  code = 206
  nwords = 2
  call FGMEMS(code, words, nwords, needed, status)
  call check(status == 0 .and. needed == 9, 'code 206 with two words')
  call unpack(words, nwords, text)
  call check(text == 'Maximum ', 'first two words of code 206')

  code = 232
  nwords = 20
  call FGMEMS(code, words, nwords, needed, status)
  call check(status == 1 .and. needed == 0, 'no message for code 232')
  call check(all(words == transfer('        ', words(1))), 'words blank for code 232')

  ! Trace lines to a Fortran unit. Before FSMTUN the stack trace names the
  ! context TRACEBEF on standard error; after it the lines go to the unit
  ! (which this platform's hook drops), so TRACEAFT must appear nowhere:
  ! the test's output patterns check both.
  call setnam('TRACEBEF', nm)
  call SMCNTX(nm, h, status)
  call check(status == 0, 'SMCNTX TRACEBEF')
  call FMCTRC()
  call PMCNTX(status)
  call check(status == 0, 'PMCNTX TRACEBEF')
  unit = 6
  call FSMTUN(unit)
  call setnam('TRACEAFT', nm)
  call SMCNTX(nm, h, status)
  call check(status == 0, 'SMCNTX TRACEAFT')
  call FMCTRC()
  call PMCNTX(status)
  call check(status == 0, 'PMCNTX TRACEAFT')

  call chkend()

contains

  ! The first four characters of each of the first n words.
  subroutine unpack(w, n, s)
    integer(8), intent(in) :: w(*)
    integer(8), intent(in) :: n
    character(len=*), intent(out) :: s
    character(len=8) :: piece
    integer :: i
    s = ' '
    do i = 1, int(n)
      piece = transfer(w(i), piece)
      s(4 * i - 3:4 * i) = piece(1:4)
    end do
  end subroutine unpack

end program memory_messages
