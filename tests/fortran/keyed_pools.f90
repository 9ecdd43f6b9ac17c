! Keyed client: a keyed pool on an array of the program (VRX_INIT_MEMPOOL),
! named and integer-keyed areas handed out as word indexes into that array
! and found again by key, a pool nested in it, and the release of it all.
      program keyed_pools
      implicit none
      integer(8) pool
      common /kpool/ pool(40000)
      integer(8) h, hn, st, idx, idx2, idx3, nidx, w, k, hk, none
      integer(8) ctx(2), ctxn(2), aname(2), bname(2), prefix(2)
      integer(8) noname(2)
      logical ok

      call setnam('KEYPOOL ', ctx)
      call VRX_INIT_MEMPOOL(pool, 40000_8, ctx, h, st)
      call check(st .eq. 0 .and. h .ne. 0, 'VRX_INIT_MEMPOOL on an array')
      call VRX_GET_MEMPOOL_LENGTH(ctx, h, w, st)
      call check(st .eq. 0 .and. w .eq. 40000,                          &
     &           'VRX_GET_MEMPOOL_LENGTH 40000 words')

! A named area: the handle argument is left as it is.
      call setnam('MATRIX  ', aname)
      hk = 5
      call VRX_ALLC_MEMORY_FRM_CNTXT(aname, hk, 300_8, ctx, pool, idx,  &
     &                               st)
      call check(st .eq. 0, 'named area allocated')
      call check(idx .gt. 1 .and. idx + 299 .le. 40000,                 &
     &           'the named area lies inside the pool array')
      call check(hk .eq. 5, 'the caller''s handle is not written')
      do k = 1, 300
        pool(idx + k - 1) = 1000 + k
      end do

! An integer-keyed area.
      noname(1) = 0
      noname(2) = 0
      hk = 42
      call VRX_ALLC_MEMORY_FRM_CNTXT(noname, hk, 50_8, ctx, pool, idx2, &
     &                               st)
      call check(st .eq. 0 .and. idx2 .gt. 1, 'integer-keyed area')
      do k = 1, 50
        pool(idx2 + k - 1) = -k
      end do

! A second name and a duplicate, refused with 409.
      call setnam('VECTOR  ', bname)
      none = 0
      call VRX_ALLC_MEMORY_FRM_CNTXT(bname, none, 10_8, ctx, pool, idx3, &
     &                               st)
      call check(st .eq. 0, 'second named area')
      call VRX_ALLC_MEMORY_FRM_CNTXT(bname, none, 10_8, ctx, pool, k,   &
     &                               st)
      call check(st .eq. 409, 'duplicate name refused with 409')

! Found again by key, with the length in words and the data intact.
      hk = 99
      call VRX_GET_MEMDATA_FRM_CNTXT(aname, hk, w, ctx, pool, k, st)
      call check(st .eq. 0 .and. k .eq. idx .and. w .eq. 300,           &
     &           'named area found: same index, 300 words')
      call check(hk .eq. 0, 'a lookup by name returns handle 0')
      ok = .true.
      do k = 1, 300
        if (pool(idx + k - 1) .ne. 1000 + k) ok = .false.
      end do
      call check(ok, 'the named area keeps what was written')
      hk = 42
      call VRX_GET_MEMDATA_FRM_CNTXT(noname, hk, w, ctx, pool, k, st)
      call check(st .eq. 0 .and. k .eq. idx2 .and. w .eq. 50,           &
     &           'integer-keyed area found')
      call check(pool(idx2 + 49) .eq. -50, 'its data intact')
      hk = 43
      call VRX_GET_MEMDATA_FRM_CNTXT(noname, hk, w, ctx, pool, k, st)
      call check(st .eq. 405 .and. w .eq. 0, 'unknown handle: 405')

! A pool nested in the keyed pool, with a keyed area of its own.
      call setnam('SUB     ', prefix)
      call VRX_INIT_NESTED_MEMPOOL(10000_8, ctx, prefix, ctxn, hn, st)
      call check(st .eq. 0 .and. hn .ne. 0, 'nested pool created')
      call check(ctxn(1) .ne. 0, 'the nested context has a name')
      call VRX_GET_MEMPOOL_LENGTH(ctxn, hn, w, st)
      call check(st .eq. 0 .and. w .eq. 10000,                          &
     &           'the nested pool has 10000 words')
      call VRX_GET_MEMDATA_FRM_CNTXT(ctxn, none, w, ctx, pool, nidx, st)
      call check(st .eq. 0 .and. w .eq. 10000,                          &
     &           'the nested pool is a named area of its parent')
      call check(nidx .gt. 1 .and. nidx + 9999 .le. 40000,              &
     &           'the nested pool lies inside the pool array')
      hk = 7
      call VRX_ALLC_MEMORY_FRM_CNTXT(noname, hk, 20_8, ctxn, pool, k,   &
     &                               st)
      call check(st .eq. 0 .and. k .ge. nidx .and. k .lt. nidx + 10000, &
     &           'an area of the nested pool lies inside it')

! Release by key, then everything.
      hk = 42
      call VRX_FREE_MEMORY_FRM_CNTXT(noname, hk, none, ctx, st)
      call check(st .eq. 0, 'integer-keyed area released by key')
      call VRX_GET_MEMDATA_FRM_CNTXT(noname, hk, w, ctx, pool, k, st)
      call check(st .eq. 405, 'and no longer found')
      hk = 0
      call VRX_FREE_MEMORY_FRM_CNTXT(noname, hk, idx3, ctx, st)
      call check(st .eq. 407, 'no key: nothing released, 407')
      call VRX_FREE_MEMPOOL(ctx, h, st)
      call check(st .eq. 0, 'VRX_FREE_MEMPOOL')
      call FCTXEST(ctxn, k)
      call check(k .eq. 0, 'the nested context went first')
      call FCTXEST(ctx, k)
      call check(k .eq. 0, 'the keyed pool context is gone')
      call VRX_PRNT_MEMARS_FRM_CNTXT(ctx, st)
      call check(st .eq. 210, 'its listing: context does not exist')

      call chkend()
      end program
