! A solver-style client of the file layer's name services: the hidden
! character lengths of FILNAME, FILQRYN and FILFIND (three of them, the last
! passed behind seven arguments) and the code 22 of FILOPNB for refused content.
program fileio_names_client
  implicit none
  integer(8) :: mode, nout, status, code, length
  integer(8) :: namelen, ftype, size(2), result, modes(5)
  character(len=40) :: fname
  character(len=10) :: short
  character(len=200) :: found, both
  character(len=80) :: card

  fname = 'fileio_names_client.txt'

  mode = 1
  call FILOPN(mode, fname, nout, status)
  call check(status == 0, 'open for writing')
  card = 'GRID    1'
  length = 9
  call FILWRT(nout, card, length, status)

  ! The name buffer's size is its hidden length: 10 characters stored,
  ! the full length reported.
  short = 'xxxxxxxxxx'
  call FILNAME(nout, short, namelen, status)
  call check(status == 0 .and. namelen == 23, 'name length beyond the buffer')
  call check(short == 'fileio_nam', 'name cut to the buffer')
  call FILCLS(nout)

  call FILQRYN(fname, ftype, size, status)
  call check(status == 0 .and. ftype == 0 .and. size(2) == 11, 'query by name')
  call FILQRYN('no_such_name.dat', ftype, size, status)
  call check(status == 3 .and. ftype == -1, 'query of a missing name')

  ! Search along a list: the found path is blank-padded to its buffer.
  found = '#'
  call FILFIND(fname, 'no_such_dir;.', found, result)
  call check(result > 23 .and. result < 200, 'found along the list')
  call check(found(result-22:result) == 'fileio_names_client.txt', 'found path ends in the name')
  call check(found(result+1:) == ' ', 'found path blank-padded')

  ! The found buffer may be the name buffer itself.
  both = fname
  call FILFIND(both, '.', both, result)
  call check(result > 23 .and. both(result-22:result) == 'fileio_names_client.txt', &
             'found into the name buffer')

  call FILFIND(fname, 'dir/*x', found, result)
  call check(result == -1, 'misplaced asterisk')

  ! Text is not a record file: refused content is code 22 for Fortran callers.
  modes = 0
  modes(1) = 10
  call FILOPNB(modes, fname, code, status)
  call check(status == 4 .and. code == 22, 'binary open of a text file gives code 22')

  call chkend()

end program fileio_names_client
