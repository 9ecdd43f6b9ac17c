! Guard-word client, run with MEMOPTS=bounds: overwrites the word after an
! area and checks that FMCHCK finds it, names the owning context and gives
! the offset in words, and that the next allocation refuses to run.
      program memory_guard_bounds
      implicit none
      integer(8) dd
      common /opncor/ dd(1)
      integer(8) idx, idx2, st, h, hout, off, aidx
      integer(8) nm(2), nmout(2), nmblk(2), saved
      character(16) opts

! Without guard words the overwrite below would hit the heap itself.
      call get_environment_variable('MEMOPTS', opts)
      if (opts .ne. 'bounds') then
        write (*, '(a)') 'memory_guard_bounds needs MEMOPTS=bounds'
        stop 2
      end if

      call setnam('GUARDED ', nm)
      call SMCNTX(nm, h, st)
      call check(st .eq. 0, 'SMCNTX GUARDED')
      call FMALLC(dd, idx, 10_8, st)
      call check(st .eq. 0 .and. idx .ne. 0, 'FMALLC 10 words')

      call setnam('        ', nmblk)
      aidx = 5
      off = 5
      hout = 5
      nmout(1) = 5
      nmout(2) = 5
      call FMCHCK(dd, aidx, off, nmout, hout, st)
      call check(st .eq. 0, 'FMCHCK on sound memory -> 0')
      call check(aidx .eq. 0 .and. off .eq. 0 .and. hout .eq. 0,       &
     &           'FMCHCK on sound memory: no area, offset or handle')
      call check(nmout(1) .eq. nmblk(1) .and. nmout(2) .eq. nmblk(2),  &
     &           'FMCHCK on sound memory: a blank name')

! The word right after the 10 data words is the back guard.
      saved = getword(dd, idx + 10)
      call setword(dd, idx + 10, 0_8)
      call FMCHCK(dd, aidx, off, nmout, hout, st)
      call check(st .eq. -1, 'FMCHCK finds the overwritten guard -> -1')
      call check(aidx .eq. idx, 'FMCHCK gives the area index')
      call check(off .eq. 10, 'FMCHCK gives the offset in words')
      call check(nmout(1) .eq. nm(1) .and. nmout(2) .eq. nm(2),       &
     &           'FMCHCK names the owning context')
      call check(hout .eq. h, 'FMCHCK gives the owner handle')

      idx2 = 777
      call FMALLC(dd, idx2, 4_8, st)
      call check(st .eq. -1 .and. idx2 .eq. 0,                        &
     &           'FMALLC refuses with corrupted memory -> -1')

! Mended, the chain is sound again and the area can go.
      call setword(dd, idx + 10, saved)
      call FMCHCK(dd, aidx, off, nmout, hout, st)
      call check(st .eq. 0, 'FMCHCK after repair -> 0')
      idx2 = idx
      call FFREE(dd, idx, st)
      call check(st .eq. 0 .and. idx .eq. 0, 'FFREE after repair')
      call FFREE(dd, idx2, st)
      call check(st .eq. -2 .and. idx2 .ne. 0,                        &
     &           'FFREE of a released area -> -2, index kept')
      call FFREE(dd, idx, st)
      call check(st .eq. 0 .and. idx .eq. 0, 'FFREE of index 0 is a no-op')
      call PMCNTX(st)
      call check(st .eq. 0, 'PMCNTX')

      call chkend()

      contains

      integer(8) function getword(a, i)
      integer(8) a(*), i
      getword = a(i)
      end function

      end program

      subroutine setword(a, i, v)
      implicit none
      integer(8) a(*), i, v
      a(i) = v
      end subroutine

