! Pool client: a context draws its areas from a pool that the program
! declares as an array (SMCNTXP); areas are word indexes into that array;
! the pool is listed and measured with FLSMPL, FIMEMPL and FIMEMPZ, and a
! pool nested in an area of it is related with FIMEMPNS.
      program memory_pool_array
      implicit none
      integer(8) pool, small
      common /pools/ pool(20000), small(8191)
      integer(8) idx, nidx, st, h, hin, htmp, w, largest, cnt, res, k
      integer(8) nm(2), nmin(2), blank(2), nmtmp(2), nmcur(2)
      integer(8) hcur, nareas, pptr, flg
      integer(8) pidx(4), plen(4), pnames(2, 4), phand(4), pflags(4)
      logical ok

      call setnam('POOLED  ', nm)
      call SMCNTXP(nm, h, pool, 20000_8, 3_8, st)
      call check(st .eq. 0 .and. h .ne. 0, 'SMCNTXP with a pool array')

! The pool array itself is the base: areas are indexes into it.
      call FMALLC(pool, idx, 100_8, st)
      call check(st .eq. 0, 'FMALLC from the pool')
      call check(idx .gt. 1 .and. idx + 99 .le. 20000,                &
     &           'the area lies inside the pool array')
      do k = 1, 100
        pool(idx + k - 1) = k
      end do
      ok = .true.
      do k = 1, 100
        if (pool(idx + k - 1) .ne. k) ok = .false.
      end do
      call check(ok, 'the pool area keeps what was written')

      call FLSMPL(pool, 4_8, pidx, plen, pnames, phand, cnt, st)
      call check(st .eq. 0 .and. cnt .eq. 1, 'FLSMPL lists one pool')
      call check(pidx(1) .eq. 1 .and. plen(1) .eq. 20000,              &
     &           'FLSMPL: pool index 1, 20000 words')
      call check(pnames(1, 1) .eq. nm(1) .and. pnames(2, 1) .eq. nm(2), &
     &           'FLSMPL: owner name')
      call check(phand(1) .eq. h, 'FLSMPL: owner handle')
      cnt = -7
      call FLSMPL(pool, 0_8, pidx, plen, pnames, phand, cnt, st)
      call check(st .eq. 0 .and. cnt .eq. 1, 'FLSMPL max 0 still counts')

      call FIMEMPZ(pool, w, st)
      call check(st .eq. 0 .and. w .eq. 20000, 'FIMEMPZ 20000 words')
      call FIMEMPL(pool, largest, 4_8, pnames, phand, pflags, cnt, st)
      call check(st .eq. 0 .and. cnt .eq. 1 .and. largest .eq. 20000,  &
     &           'FIMEMPL: one user, 20000 words')
      call check(pflags(1) .eq. 3 .and. phand(1) .eq. h,               &
     &           'FIMEMPL: flags and handle')

! A pool nested in an area of the first pool.
      call FMALLC(pool, nidx, 9000_8, st)
      call check(st .eq. 0, 'FMALLC 9000 words for a nested pool')
      call setnam('INNER   ', nmin)
      call SMCNTXP(nmin, hin, pool(nidx), 9000_8, 3_8, st)
      call check(st .eq. 0, 'SMCNTXP nested in an area of the pool')
      call FIMEMPNS(pool, pool(nidx), res)
      call check(res .eq. 0, 'FIMEMPNS: second lies within the first')
      call FIMEMPNS(pool(nidx), pool, res)
      call check(res .eq. 5, 'FIMEMPNS: second encloses the first')
      call FIMEMPNS(pool, small, res)
      call check(res .eq. 2, 'FIMEMPNS: unconnected second pool')
      call PMCNTX(st)
      call check(st .eq. 0, 'PMCNTX from INNER')

! Length checks of the pool forms.
      blank(1) = 0
      blank(2) = 0
      call setnam(' *TEMP* ', nmtmp)
      htmp = 0
      call SMCNTXP(blank, htmp, small, 8191_8, 3_8, st)
      call check(st .eq. 219 .and. htmp .ne. 0,                       &
     &           'SMCNTXP with 8191 words -> 219 and the push handle')
! The push was made, the pool was not connected; the handle names it.
      call FICRCTXP(nmcur, hcur, nareas, pptr, flg, st)
      call check(st .eq. 0 .and. nmcur(1) .eq. nmtmp(1) .and.          &
     &           nmcur(2) .eq. nmtmp(2) .and. pptr .eq. 0,             &
     &           'a temporary context without pool is current')
      call check(hcur .eq. htmp, 'SMCNTXP returned its handle')
      call DMCNTX(htmp, st)
      call check(st .eq. 0, 'DMCNTX of the context SMCNTXP left')
      call SMCNTXP(blank, htmp, small, 2199023255545_8, 3_8, st)
      call check(st .eq. 228, 'SMCNTXP above the maximum -> 228')
      call FICRCTX(nmcur, hcur, nareas, pool, pidx(1), flg, st)
      call check(st .eq. 0 .and. nmcur(1) .eq. nm(1) .and.             &
     &           hcur .eq. h .and. pidx(1) .eq. 1 .and. flg .eq. 3,    &
     &           'nothing pushed: POOLED current, pool at index 1')
      call SMCNTXP(blank, htmp, small, -1_8, 3_8, st)
      call check(st .eq. 0 .and. htmp .ne. 0,                          &
     &           'SMCNTXP negative length pushes only')
      call FIMEMPZ(small, w, st)
      call check(w .eq. 0, 'no pool connected by the push only')
      call PMCNTX(st)

      call PMCNTX(st)
      call check(st .eq. 0, 'PMCNTX from POOLED')
      call DMCNTX(hin, st)
      call DMCNTX(h, st)
      call check(st .eq. 0, 'DMCNTX POOLED')
      call FIMEMPZ(pool, w, st)
      call check(w .eq. 0, 'the deleted context leaves no pool behind')

      call chkend()
      end program

