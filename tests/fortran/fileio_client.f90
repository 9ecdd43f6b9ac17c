! A solver-style client of the file layer: opens, writes, rewinds and reads
! a text file through the upper-case forms with implicit-interface CALLs,
! flushes before closing and reads the close's outcome, and asks for the
! text of error code 2.
program fileio_client
  implicit none
  integer(8) :: mode, nout, nin, status, code, length, count
  integer(8) :: number, textlen, fmt, size(2)
  character(len=40) :: fname
  character(len=80) :: card
  character(len=100) :: text

  fname = 'fileio_client.txt'

  mode = 1
  call FILOPN(mode, fname, nout, status)
  call check(status == 0 .and. nout == 1234, 'open for writing')
  card = 'GRID    1               0.      0.      0.'
  length = 42
  call FILWRT(nout, card, length, status)
  call check(status == 0, 'write line 1')
  length = 0
  call FILWRT(nout, card, length, status)
  call check(status == 0, 'write empty line')
  call FILQRY(nout, fmt, size, status)
  call check(status == 0 .and. fmt == 0 .and. size(2) == 46, 'query counts unwritten bytes')

  ! Rewind writes the buffer out; the written entry stays a write file.
  call FILREW(nout)
  length = 80
  call FILRD(nout, card, length, count, status)
  call check(status == 4 .and. count == -1, 'a written file is not read')

  mode = 0
  call FILOPN(mode, fname, nin, status)
  call check(status == 0 .and. nin == 1235, 'open for reading')
  length = 80
  call FILRD(nin, card, length, count, status)
  call check(status == 0 .and. count == 42, 'read line 1')
  call check(card == 'GRID    1               0.      0.      0.', 'line 1 text')
  call FILRD(nin, card, length, count, status)
  call check(status == 0 .and. count == 1 .and. card == ' ', 'empty line is one blank')
  call FILRD(nin, card, length, count, status)
  call check(status == 1 .and. count == 0, 'end of file')
  call FILREW(nin)
  call FILRD(nin, card, length, count, status)
  call check(status == 0 .and. card(1:4) == 'GRID', 'read again after rewind')
  call FILCLS(nin)
  ! The careful close: flush, then close, then the close's outcome.
  length = 4
  call FILWRT(nout, card, length, status)
  call FILFLUSH(nout, status)
  call check(status == 0, 'flush before close')
  call FILQRY(nout, fmt, size, status)
  call check(size(2) == 46, 'flushed bytes counted once')
  call FILCLS(nout)
  call FILCLSST(nout, status)
  call check(status == 0, 'close wrote everything')
  call FILFLUSH(nout, status)
  call check(status == 6, 'flush of a closed number')

  mode = 0
  call FILOPN(mode, 'no_such_file.dat', code, status)
  call check(status == 2 .and. code == 2, 'missing file gives code 2')
  number = 0
  length = 100
  call FILERR(number, code, text, length, textlen, status)
  call check(status == 0 .and. textlen > 0 .and. textlen < 100, 'text of code 2')
  call check(text(1:textlen) == 'The system cannot find the file.', 'text of code 2 exact')

  call chkend()

end program fileio_client
