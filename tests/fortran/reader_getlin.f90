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
  call check(status == 0, 'open deck')
  opts = 25   ! INCLUDE statements, card formatting, keyword
  call GETLINOPTS(deck, opts, card, length, keyword, state, itype, pos, res)
  call check(res == 0 .and. card == 'INIT MASTER(S)', 'deck card')
  call check(length(1) == 14 .and. length(2) == 14, 'deck lengths')
  call check(keyword == 'INIT', 'deck keyword')

  call GTLFNAM(deck, fname, nlen)
  call FILNAME(deck, fname2, nlen2, status)
  call check(nlen > 0 .and. nlen == nlen2 .and. fname == fname2, 'deck name')

  call GETLINOPTS(deck, opts, card, length, keyword, state, itype, pos, res)
  call check(res == 1, 'deck end')

  call FILOPN(mode, 'getlin_other.dat', file, status)
  call check(status == 0, 'open other file')
  state = 0

  call GETLIN(file, card, length, keyword, state, itype, res)
  call check(res == 0, '1 result')
  call check(card == 'GRID,1,,0.,0.,0.', '1 card')
  call check(length(1) == 16, '1 length')
  call check(keyword == 'GRID', '1 keyword')
  call check(itype == 0, '1 type')

  call GETLIN(file, card, length, keyword, state, itype, res)
  call check(card == 'DISP = ALL $ Comment', '2 card')
  call check(length(1) == 10, '2 length')
  call check(keyword == 'DISP', '2 keyword')

  call GETLIN(file, card, length, keyword, state, itype, res)
  call check(res == 0 .and. card == ' ' .and. length(1) == 0, '3 blank line')
  call check(keyword == ' ', '3 blank keyword')

  call GETLIN(file, card, length, keyword, state, itype, res)
  call check(card == '   $ note', '4 comment card')
  call check(keyword == '$' .and. length(1) == 0, '4 comment keyword')

  call GETLIN(file, card, length, keyword, state, itype, res)
  call check(card == 'PARAM,A,' .and. state == 5, '5 continued')

  call GETLIN(file, card, length, keyword, state, itype, res)
  call check(card == 'B' .and. keyword == ' ' .and. state == 0, '6 continuation')

  call GETLIN(file, card, length, keyword, state, itype, res)
  call check(card == 'ASSIGN F=''Mixed.Case''', '7 keep case')
  call check(keyword == 'ASSIGN', '7 keyword')

  call GETLIN(file, card, length, keyword, state, itype, res)
  call check(res == 1 .and. state == 8 .and. card == ' ', 'end result')

  call GTLFNAM(file, fname, nlen)
  call check(nlen == 0 .and. fname == ' ', 'no name for other file')

  call FILCLS(file)
  call FILCLS(deck)

  call chkend()

end program reader_getlin
