! Defines replacement variables and a width with GETLINREPSYM and
! GETLINREPWIDTH before the deck is read, as solver code does with values
! from its command line, then reads a deck that refers to them.
program reader_repsym
  implicit none
  integer(8) :: deck, mode, status, res, opts, ires
  integer(8) :: length(2), state, itype, pos(2)
  character(len=80) :: card
  character(len=8) :: keyword
  character(len=40) :: text

  open(unit=11, file='repsym_deck.dat', status='replace', action='write')
  write(11, '(a)') 'X=%LOAD%,%CASE,5%'
  write(11, '(a)') '%SETREPSYM LOAD=2'
  write(11, '(a)') 'Y=%LOAD%'
  close(11)

  text = 'load = 1'
  call GETLINREPSYM(text, ires)
  call check(ires == 15, 'syntax error at the blank after LOAD')
  text = 'load=1.5   $ from the command line'
  call GETLINREPSYM(text, ires)
  call check(ires == 0, 'define LOAD')
  call GETLINREPSYM('case=SUB_1', ires)
  call check(ires == 0, 'define CASE')
  call GETLINREPSYM(' ', ires)
  call check(ires == 1, 'blank text')
  call GETLINREPWIDTH('-3', ires)
  call check(ires == 0, 'width')

  mode = 0
  call FILOPN(mode, 'repsym_deck.dat', deck, status)
  call check(status == 0, 'open deck')
  opts = 17   ! INCLUDE statements (names the deck), keyword
  call GETLINOPTS(deck, opts, card, length, keyword, state, itype, pos, res)
  call check(res == 0 .and. card == 'X=1.5,SUB_1', 'card 1')
  call GETLINREPSYM('LATE=1', ires)
  call check(ires == 2, 'refused once reading started')
  call GETLINOPTS(deck, opts, card, length, keyword, state, itype, pos, res)
  call check(res == 0 .and. card == 'Y=2', 'card 2: SETREPSYM wins')

  call chkend()
end program
