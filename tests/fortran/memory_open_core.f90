! Open-core client: one base array, areas named by word indexes into it.
! Allocates, fills, resizes and frees areas with FMALLC/FCALLC/FRALLC/FFREE
! and moves between contexts with SMCNTX/PMCNTX/RMCNTX/DMCNTX, as the
! solver's numerical code does.
      program memory_open_core
      implicit none
      integer(8) dd
      common /opncor/ dd(1)
      integer(8) idx, idx2, idx3, st, h1, h2, h3, htemp, cnt
      integer(8) nm(2), nmb(2), blank(2), maxn
      integer(8) idxs(10), lens(10)
      integer(8) maxwords
      logical ok
      maxwords = 2199023255544_8

! --- areas in the base context -----------------------------------------
      call FMALLC(dd, idx, 100_8, st)
      call check(st .eq. 0 .and. idx .ne. 0, 'FMALLC 100 words')
      call fill(dd, idx, 100_8, 7_8)
      call verify(dd, idx, 100_8, 7_8, ok)
      call check(ok, 'FMALLC area keeps what was written')

      call FCALLC(dd, idx2, 10_8, 5_8, st)
      call check(st .eq. 0 .and. idx2 .ne. 0, 'FCALLC 10 x 5 words')
      call allzero(dd, idx2, 50_8, ok)
      call check(ok, 'FCALLC area is zero-filled')
      call check(idx2 .ne. idx, 'FCALLC area differs from FMALLC area')

      idx3 = idx
      call FRALLC(dd, idx3, 400_8, st)
      call check(st .eq. 0 .and. idx3 .ne. 0, 'FRALLC to 400 words')
      call verify(dd, idx3, 100_8, 7_8, ok)
      call check(ok, 'FRALLC keeps the first 100 words')
      call fill(dd, idx3, 400_8, 11_8)
      call verify(dd, idx3, 400_8, 11_8, ok)
      call check(ok, 'FRALLC area is writable to its new end')

      call FFREE(dd, idx3, st)
      call check(st .eq. 0 .and. idx3 .eq. 0, 'FFREE sets the index to 0')
      call FFREE(dd, idx2, st)
      call check(st .eq. 0 .and. idx2 .eq. 0, 'FFREE of the FCALLC area')

! --- bad lengths get a status, never a crash ---------------------------
      idx = 12345
      call FMALLC(dd, idx, 0_8, st)
      call check(st .eq. 228 .and. idx .eq. 0, 'FMALLC 0 words -> 228')
      idx = 12345
      call FMALLC(dd, idx, -5_8, st)
      call check(st .eq. 228 .and. idx .eq. 0, 'FMALLC -5 words -> 228')
      call FMALLC(dd, idx, maxwords + 1, st)
      call check(st .eq. 228 .and. idx .eq. 0, 'FMALLC above maximum -> 228')
      call FCALLC(dd, idx, 0_8, 5_8, st)
      call check(st .eq. 2 .and. idx .eq. 0, 'FCALLC count 0 -> 2')
      call FCALLC(dd, idx, 4_8, 0_8, st)
      call check(st .eq. 3 .and. idx .eq. 0, 'FCALLC element 0 -> 3')
      call FCALLC(dd, idx, maxwords, 2_8, st)
      call check(st .eq. 228 .and. idx .eq. 0, 'FCALLC product too large')
      call FMALLC(dd, idx, 8_8, st)
      idx2 = idx
      call FRALLC(dd, idx2, 0_8, st)
      call check(st .eq. 2 .and. idx2 .eq. idx, 'FRALLC 0 words -> 2')
      call FFREE(dd, idx, st)

! --- contexts: push, allocate, pop, restore, delete --------------------
      call setnam('OPENCORE', nm)
      call SMCNTX(nm, h1, st)
      call check(st .eq. 0 .and. h1 .ne. 0, 'SMCNTX OPENCORE')
      call FMALLC(dd, idx, 20_8, st)
      call FMALLC(dd, idx2, 30_8, st)
      call check(st .eq. 0, 'two areas in OPENCORE')

      maxn = 10
      call FGCTXAR(nm, h1, dd, maxn, idxs, lens, cnt, st)
      call check(st .eq. 0 .and. cnt .eq. 2, 'FGCTXAR lists 2 areas')
      call check((idxs(1) .eq. idx .and. idxs(2) .eq. idx2) .or.    &
     &           (idxs(1) .eq. idx2 .and. idxs(2) .eq. idx),        &
     &           'FGCTXAR gives the word indexes')

      blank(1) = 0
      blank(2) = 0
      call SMCNTX(blank, htemp, st)
      call check(st .eq. 0 .and. htemp .ne. 0, 'SMCNTX zero name: temp')
      call FMALLC(dd, idx3, 5_8, st)
      call check(st .eq. 0, 'area in the temporary context')

      call setnam('SECOND  ', nmb)
      call SMCNTX(nmb, h2, st)
      call check(st .eq. 0, 'SMCNTX SECOND')
      call SMCNTX(nm, h3, st)
      call check(st .eq. 0 .and. h3 .ne. h1, 'OPENCORE pushed again')

! Restoring the first activation pops SECOND, the temporary context and
! the second activation of OPENCORE.
      call RMCNTX(h1, st)
      call check(st .eq. 0, 'RMCNTX back to the first activation')
      call RMCNTX(h3, st)
      call check(st .eq. 212, 'RMCNTX of a popped handle -> 212')

      call PMCNTX(st)
      call check(st .eq. 0, 'PMCNTX back to the base context')
      call PMCNTX(st)
      call check(st .eq. 211, 'PMCNTX on the base context -> 211')

      call FGCTXAR(nm, 0_8, dd, 0_8, idxs, lens, cnt, st)
      call check(st .eq. 0 .and. cnt .eq. 2, 'areas kept over the pop')
      call DMCNTX(h1, st)
      call check(st .eq. 0, 'DMCNTX OPENCORE')
      call FGCTXAR(nm, 0_8, dd, 0_8, idxs, lens, cnt, st)
      call check(st .eq. 210, 'deleted context is gone -> 210')
      call DMCNTX(0_8, st)
      call check(st .eq. 214, 'DMCNTX handle 0 -> 214')
      call DMCNTX(-1_8, st)
      call check(st .eq. 213, 'DMCNTX base handle -> 213')

      call chkend()
      end program

      subroutine fill(a, idx, n, seed)
      implicit none
      integer(8) a(*), idx, n, seed, k
      do k = 1, n
        a(idx + k - 1) = seed * 1000 + k
      end do
      end subroutine

      subroutine verify(a, idx, n, seed, ok)
      implicit none
      integer(8) a(*), idx, n, seed, k
      logical ok
      ok = .true.
      do k = 1, n
        if (a(idx + k - 1) .ne. seed * 1000 + k) ok = .false.
      end do
      end subroutine

      subroutine allzero(a, idx, n, ok)
      implicit none
      integer(8) a(*), idx, n, k
      logical ok
      ok = .true.
      do k = 1, n
        if (a(idx + k - 1) .ne. 0) ok = .false.
      end do
      end subroutine
