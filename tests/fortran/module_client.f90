! A program written against the interface module: context names made from
! CHARACTER strings, open core with a base array in COMMON, the reader's
! message routine and error code, and a file written and never closed (its
! lines must still reach the disk: a second test reads the file).
module module_client_messages
  implicit none
  integer(8) :: nmessages = 0
  character(200) :: lastline = ' '
contains
  subroutine catch_message(text)
    character(*) :: text
    nmessages = nmessages + 1
    lastline = text
  end subroutine
end module module_client_messages

program module_client
  use vrxsolvermemorymgt
  use module_client_messages
  implicit none
  integer(8) :: dd
  common /opncor/ dd(1)
  integer(8) :: h, h2, st, idx, i, out, deck, opts, res, state, itype
  integer(8) :: nm(2), length(2), pos(2)
  integer(4) :: code
  character(80) :: card
  character(8) :: keyword
  logical :: ok

  ! Context names from CHARACTER strings.
  nm = vrx_context_name('SOLVER')
  call SMCNTX(nm, h, st)
  call check(st == 0 .and. h /= 0, 'SMCNTX with a name made by vrx_context_name')
  call FCTXEST(vrx_context_name('solver'), res)
  call check(res /= 0, 'the name is found again, lower case too')
  call FCTXEST(vrx_context_name('SOLVERX'), res)
  call check(res == 0, 'another name is not')

  ! Open core: an area named by its word index into the COMMON array.
  call FMALLC(dd, idx, 50_8, st)
  call check(st == 0 .and. idx /= 0, 'FMALLC 50 words')
  ! The area is handed on as dd(idx), where a routine sees it as an array
  ! of its own: the way open-core code reaches an area.
  call fill(dd(idx), 50_8)
  call verify(dd(idx), 50_8, ok)
  call check(ok, 'the area keeps its words')
  call FFREE(dd, idx, st)
  call check(st == 0, 'FFREE')
  call PMCNTX(st)
  call DMCNTX(h, st)
  call check(st == 0, 'DMCNTX')
  call SMCNTX(vrx_context_name(' '), h2, st)
  call check(st == 0 .and. h2 /= 0, 'a blank name pushes a temporary context')
  call PMCNTX(st)

  ! The reader's messages reach our routine; a missing ENDDATA is reported.
  open(unit=11, file='module_client.dat', status='replace', action='write')
  write(11, '(a)') 'SOL 101'
  write(11, '(a)') 'CEND'
  write(11, '(a)') 'BEGIN BULK'
  write(11, '(a)') 'GRID,1,,0.,0.,0.'
  close(11)
  call vrx_set_message_routine(catch_message)
  call VRXresetGetlinErrorCode()
  call FILOPN(0_8, 'module_client.dat', deck, st)
  call check(st == 0, 'open the deck')
  opts = VRX_GETLIN_ALL
  state = 0
  do i = 1, 20
    call GETLINOPTS(deck, opts, card, length, keyword, state, itype, pos, res)
    if (res /= 0) exit
  end do
  call check(res == 1, 'the deck ends')
  call check(len_trim(vrx_getlin_filename(deck)) >= 0, 'getlin_filename answers')
  call VRXgetGetlinErrorCode(code)
  call check(code /= VRX_GETLIN_FATAL, 'no fatal reader message')
  call FILCLS(deck)

  ! Lines written to a file that is never closed.
  call FILOPN(1_8, 'module_client_unclosed.txt', out, st)
  call check(st == 0, 'open for writing')
  card = 'WRITTEN BEFORE STOP'
  call FILWRT(out, card, 19_8, st)
  call check(st == 0, 'FILWRT')
  call chkend()
  ! No FILCLS: the library writes the buffered line at process exit.
end program module_client

subroutine fill(a, n)
  implicit none
  integer(8) :: n, a(n), i
  do i = 1, n
    a(i) = 1000 + i
  end do
end subroutine

subroutine verify(a, n, ok)
  implicit none
  integer(8) :: n, a(n), i
  logical :: ok
  ok = .true.
  do i = 1, n
    ok = ok .and. a(i) == 1000 + i
  end do
end subroutine
