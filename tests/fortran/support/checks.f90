! Shared by the Fortran client programs: counting passed and failed checks,
! the closing line, and packing a context name into two Fortran name words.

      block data chkini
      integer(8) npass, nfail
      common /chkcnt/ npass, nfail
      data npass, nfail /0, 0/
      end block data

! Counts one check; a failed one is named on standard output.
      subroutine check(cond, what)
      implicit none
      logical cond
      character(*) what
      integer(8) npass, nfail
      common /chkcnt/ npass, nfail
      if (cond) then
        npass = npass + 1
      else
        nfail = nfail + 1
        write (*, '(2a)') 'FAILED: ', what
      end if
      end subroutine

! Writes "N passed, M failed" and stops with code 1 on any failure.
      subroutine chkend()
      implicit none
      integer(8) npass, nfail
      common /chkcnt/ npass, nfail
      write (*, '(i0, a, i0, a)') npass, ' passed, ', nfail, ' failed'
      if (nfail .ne. 0) stop 1
      end subroutine

! Eight characters as a Fortran name: four in the first four bytes of each
! of two words, the other bytes blank.
      subroutine setnam(text, nm)
      implicit none
      character(8) text
      integer(8) nm(2)
      nm(1) = transfer(text(1:4)//'    ', nm(1))
      nm(2) = transfer(text(5:8)//'    ', nm(2))
      end subroutine
