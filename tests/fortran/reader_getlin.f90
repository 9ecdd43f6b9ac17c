! Names a deck with a first GETLINOPTS call and asks its name through
! GTLFNAM; then reads another small text file with GETLIN through FILOPN, as
! solver code does, checking cards, lengths and keywords.
program reader_getlin
  implicit none
  integer(8) :: file, deck, mode, status, res, opts, nlen, nlen2
  integer(8) :: length(2), state, itype, pos(2)
  character(len=80) :: card
  character(len=8) :: keyword
  character(len=300) :: fname, fname2
  integer :: passed, failed

  passed = 0
  failed = 0

  open(unit=10, file='getlin_other.dat', status='replace', action='write')
  write(10, '(a)') 'grid,1,,0.,0.,0.'
  write(10, '(a)') 'disp = all $ Comment'
  write(10, '(a)') ''
  write(10, '(a)') '   $ note'
  write(10, '(a)') 'PARAM,A,'
  write(10, '(a)') 'b'
  write(10, '(a)') 'assign f=''Mixed.Case'''
  close(10)
  open(unit=11, file='getlin_deck.dat', status='replace', action='write')
  write(11, '(a)') 'INIT MASTER(S)'
  close(11)

  mode = 0
  ! The first reading call names the deck (options form with INCLUDE on).
  call FILOPN(mode, 'getlin_deck.dat', deck, status)
  call check('open deck', status == 0)
  opts = 25   ! INCLUDE statements, card formatting, keyword
  call GETLINOPTS(deck, opts, card, length, keyword, state, itype, pos, res)
  call check('deck card', res == 0 .and. card == 'INIT MASTER(S)')
  call check('deck lengths', length(1) == 14 .and. length(2) == 14)
  call check('deck keyword', keyword == 'INIT')

  call GTLFNAM(deck, fname, nlen)
  call FILNAME(deck, fname2, nlen2, status)
  call check('deck name', nlen > 0 .and. nlen == nlen2 .and. fname == fname2)

  call GETLINOPTS(deck, opts, card, length, keyword, state, itype, pos, res)
  call check('deck end', res == 1)

  call FILOPN(mode, 'getlin_other.dat', file, status)
  call check('open other file', status == 0)
  state = 0

  call GETLIN(file, card, length, keyword, state, itype, res)
  call check('1 result', res == 0)
  call check('1 card', card == 'GRID,1,,0.,0.,0.')
  call check('1 length', length(1) == 16)
  call check('1 keyword', keyword == 'GRID')
  call check('1 type', itype == 0)

  call GETLIN(file, card, length, keyword, state, itype, res)
  call check('2 card', card == 'DISP = ALL $ Comment')
  call check('2 length', length(1) == 10)
  call check('2 keyword', keyword == 'DISP')

  call GETLIN(file, card, length, keyword, state, itype, res)
  call check('3 blank line', res == 0 .and. card == ' ' .and. length(1) == 0)
  call check('3 blank keyword', keyword == ' ')

  call GETLIN(file, card, length, keyword, state, itype, res)
  call check('4 comment card', card == '   $ note')
  call check('4 comment keyword', keyword == '$' .and. length(1) == 0)

  call GETLIN(file, card, length, keyword, state, itype, res)
  call check('5 continued', card == 'PARAM,A,' .and. state == 5)

  call GETLIN(file, card, length, keyword, state, itype, res)
  call check('6 continuation', card == 'B' .and. keyword == ' ' .and. state == 0)

  call GETLIN(file, card, length, keyword, state, itype, res)
  call check('7 keep case', card == 'ASSIGN F=''Mixed.Case''')
  call check('7 keyword', keyword == 'ASSIGN')

  call GETLIN(file, card, length, keyword, state, itype, res)
  call check('end result', res == 1 .and. state == 8 .and. card == ' ')

  call GTLFNAM(file, fname, nlen)
  call check('no name for other file', nlen == 0 .and. fname == ' ')

  call FILCLS(file)
  call FILCLS(deck)

  print '(i0, a, i0, a)', passed, ' passed, ', failed, ' failed'
  if (failed > 0) stop 1

contains

  subroutine check(what, ok)
    character(len=*), intent(in) :: what
    logical, intent(in) :: ok
    if (ok) then
      passed = passed + 1
    else
      failed = failed + 1
      print '(a, a)', 'FAILED: ', what
    end if
  end subroutine check

end program reader_getlin
