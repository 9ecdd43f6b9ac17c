! Explicit interfaces for the library's Fortran-callable forms, so that a
! program that USEs this module is checked at compile time: every scalar is
! INTEGER(8), and an argument of another kind is a compile error instead of
! a crash at run time. Programs that call the forms without the module keep
! working: the external names are the same.
!
! Conventions (as in the C headers): scalars by reference as INTEGER(8);
! context names as two words of four characters (see vrx_context_name);
! lengths in 8-byte words; `base` is any array that word indexes are
! relative to (index = (address - base) / 8 + 1); forms ending in P take
! or return pointer variables (INTEGER(8)) instead of indexes; the status
! comes back through the last argument.
module vrxsolvermemorymgt
  use, intrinsic :: iso_c_binding, only: c_int32_t, c_int64_t, c_ptr, c_funptr, &
      c_char, c_null_char, c_associated, c_f_pointer, c_funloc
  implicit none
  private :: c_int32_t, c_int64_t, c_ptr, c_funptr, c_char, c_null_char, &
      c_associated, c_f_pointer, c_funloc

  ! Reader options (GETLINOPTS): the most used bits.
  integer(8), parameter :: VRX_GETLIN_DECK = int(z'400', 8)   ! this file is the deck
  integer(8), parameter :: VRX_GETLIN_ALL = int(z'FFF', 8)    ! every stage of the reader
  ! The reader error code after a fatal reader message.
  integer(4), parameter :: VRX_GETLIN_FATAL = -208

  interface
    ! ---- Memory: messages and trace -------------------------------------
    subroutine FGMEMS(code, words, nwords, needed, status)
      integer(8) :: code, words(*), nwords, needed, status
    end subroutine
    subroutine FSMTUN(unit)
      integer(8) :: unit
    end subroutine
    subroutine FMCTRC()
    end subroutine

    ! ---- Memory: word indexes -------------------------------------------
    subroutine FIDX2PTR(base, index, address)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: base
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: base
      type(*), dimension(*) :: base
      integer(8) :: index, address
    end subroutine
    subroutine FPTR2IDX(address, base, index)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: base
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: base
      integer(8) :: address, index
      type(*), dimension(*) :: base
    end subroutine
    subroutine CHMIDX(base, kind, index, count, new_base, mode, new_index, new_count, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: base, new_base
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: base, new_base
      type(*), dimension(*) :: base, new_base
      integer(8) :: kind, index, count, mode, new_index, new_count, status
    end subroutine

    ! ---- Memory: the context stack --------------------------------------
    subroutine SMCNTX(name, h, status)
      integer(8) :: name(2), h, status
    end subroutine
    subroutine FSNPCTX(name, h, status)
      integer(8) :: name(2), h, status
    end subroutine
    subroutine PMCNTX(status)
      integer(8) :: status
    end subroutine
    subroutine RMCNTX(h, status)
      integer(8) :: h, status
    end subroutine
    subroutine DMCNTX(h, status)
      integer(8) :: h, status
    end subroutine
    subroutine FRMALL(h, status)
      integer(8) :: h, status
    end subroutine

    ! ---- Memory: pools (array forms and pointer forms) ------------------
    subroutine SMCNTXP(name, h, pool, words, flags, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: pool
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: pool
      integer(8) :: name(2), h, words, flags, status
      type(*), dimension(*) :: pool
    end subroutine
    subroutine SMCNTXPP(name, h, pool, words, flags, status)
      integer(8) :: name(2), h, pool, words, flags, status
    end subroutine
    subroutine FSNPCTXP(name, h, pool, words, flags, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: pool
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: pool
      integer(8) :: name(2), h, words, flags, status
      type(*), dimension(*) :: pool
    end subroutine
    subroutine FSNPCTXPP(name, h, pool, words, flags, status)
      integer(8) :: name(2), h, pool, words, flags, status
    end subroutine
    subroutine FADMPL(h, pool, words, flags, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: pool
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: pool
      integer(8) :: h, words, flags, status
      type(*), dimension(*) :: pool
    end subroutine
    subroutine FADMPLP(h, pool, words, flags, status)
      integer(8) :: h, pool, words, flags, status
    end subroutine
    subroutine FRMMPL(h, pool, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: pool
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: pool
      integer(8) :: h, status
      type(*), dimension(*) :: pool
    end subroutine
    subroutine FRMMPLP(h, pool, status)
      integer(8) :: h, pool, status
    end subroutine

    ! ---- Memory: areas --------------------------------------------------
    subroutine FMALLC(base, index, words, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: base
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: base
      type(*), dimension(*) :: base
      integer(8) :: index, words, status
    end subroutine
    subroutine FMALLCP(pointer, words, status)
      integer(8) :: pointer, words, status
    end subroutine
    subroutine FCALLC(base, index, count, element, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: base
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: base
      type(*), dimension(*) :: base
      integer(8) :: index, count, element, status
    end subroutine
    subroutine FCALLCP(pointer, count, element, status)
      integer(8) :: pointer, count, element, status
    end subroutine
    subroutine FRALLC(base, index, words, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: base
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: base
      type(*), dimension(*) :: base
      integer(8) :: index, words, status
    end subroutine
    subroutine FRALLCP(pointer, words, status)
      integer(8) :: pointer, words, status
    end subroutine
    subroutine FFREE(base, index, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: base
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: base
      type(*), dimension(*) :: base
      integer(8) :: index, status
    end subroutine
    subroutine FFREEP(pointer, status)
      integer(8) :: pointer, status
    end subroutine

    ! ---- Memory: queries and diagnostics --------------------------------
    subroutine FCTXEST(name, result)
      integer(8) :: name(2), result
    end subroutine
    subroutine FGCTXNM(prefix, name)
      integer(8) :: prefix(2), name(2)
    end subroutine
    subroutine FICRCTX(name, h, areas, base, pool, flags, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: base
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: base
      integer(8) :: name(2), h, areas, pool, flags, status
      type(*), dimension(*) :: base
    end subroutine
    subroutine FICRCTXP(name, h, areas, pool, flags, status)
      integer(8) :: name(2), h, areas, pool, flags, status
    end subroutine
    subroutine FISPCTX(name, h, areas, base, pool, flags, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: base
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: base
      integer(8) :: name(2), h, areas, pool, flags, status
      type(*), dimension(*) :: base
    end subroutine
    subroutine FISPCTXP(name, h, areas, pool, flags, status)
      integer(8) :: name(2), h, areas, pool, flags, status
    end subroutine
    subroutine FGCTXHD(name, max, handles, count, status)
      integer(8) :: name(2), max, handles(*), count, status
    end subroutine
    subroutine FGCTXAR(name, h, base, max, indexes, lengths, count, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: base
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: base
      integer(8) :: name(2), h, max, indexes(*), lengths(*), count, status
      type(*), dimension(*) :: base
    end subroutine
    subroutine FLSMPL(base, max, indexes, lengths, names, handles, count, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: base
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: base
      type(*), dimension(*) :: base
      integer(8) :: max, indexes(*), lengths(*), names(*), handles(*), count, status
    end subroutine
    subroutine FIMEMPL(pool, largest, max, names, handles, flags, count, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: pool
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: pool
      type(*), dimension(*) :: pool
      integer(8) :: largest, max, names(*), handles(*), flags(*), count, status
    end subroutine
    subroutine FIMEMPLP(pool, largest, max, names, handles, flags, count, status)
      integer(8) :: pool, largest, max, names(*), handles(*), flags(*), count, status
    end subroutine
    subroutine FIMEMPZ(pool, words, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: pool
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: pool
      type(*), dimension(*) :: pool
      integer(8) :: words, status
    end subroutine
    subroutine FIMEMPZP(pool, words, status)
      integer(8) :: pool, words, status
    end subroutine
    subroutine FIMEMPNS(pool1, pool2, result)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: pool1, pool2
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: pool1, pool2
      type(*), dimension(*) :: pool1, pool2
      integer(8) :: result
    end subroutine
    subroutine FIMEMPNSP(pool1, pool2, result)
      integer(8) :: pool1, pool2, result
    end subroutine
    subroutine FMCHCK(base, index, offset, name, h, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: base
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: base
      type(*), dimension(*) :: base
      integer(8) :: index, offset, name(2), h, status
    end subroutine
    subroutine FMCHCKP(area, offset, name, h, status)
      integer(8) :: area, offset, name(2), h, status
    end subroutine
    subroutine FMALST(base, h, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: base
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: base
      type(*), dimension(*) :: base
      integer(8) :: h, status
    end subroutine

    ! ---- Keyed areas: pools per named context, areas found by key --------
    ! Area and context names are two words as for the memory forms; an area
    ! name whose first word is 0 means "no name" (the handle is the key).
    subroutine VRX_INIT_MEMPOOL(pool, words, context_name, context_handle, retcode)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: pool
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: pool
      type(*), dimension(*) :: pool
      integer(8) :: words, context_name(2), context_handle, retcode
    end subroutine
    subroutine VRX_FREE_MEMPOOL(context_name, context_handle, retcode)
      integer(8) :: context_name(2), context_handle, retcode
    end subroutine
    subroutine VRX_GET_MEMPOOL_LENGTH(context_name, context_handle, words, retcode)
      integer(8) :: context_name(2), context_handle, words, retcode
    end subroutine
    subroutine VRX_INIT_NESTED_MEMPOOL(words, parent_context_name, context_prefix, &
                                       context_name, context_handle, retcode)
      integer(8) :: words, parent_context_name(2), context_prefix(2), context_name(2)
      integer(8) :: context_handle, retcode
    end subroutine
    subroutine VRX_ALLC_MEMORY_FRM_CNTXT(area_name, area_handle, words, context_name, &
                                         base, index, retcode)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: base
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: base
      integer(8) :: area_name(2), area_handle, words, context_name(2), index, retcode
      type(*), dimension(*) :: base
    end subroutine
    subroutine VRX_GET_MEMDATA_FRM_CNTXT(area_name, area_handle, words, context_name, &
                                         base, index, retcode)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: base
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: base
      integer(8) :: area_name(2), area_handle, words, context_name(2), index, retcode
      type(*), dimension(*) :: base
    end subroutine
    subroutine VRX_FREE_MEMORY_FRM_CNTXT(area_name, area_handle, unused, context_name, retcode)
      integer(8) :: area_name(2), area_handle, unused, context_name(2), retcode
    end subroutine
    subroutine VRX_PRNT_MEMARS_FRM_CNTXT(context_name, retcode)
      integer(8) :: context_name(2), retcode
    end subroutine
    subroutine VRX_TRC_MEMORY_ERROR(retcode)
      integer(8) :: retcode
    end subroutine

    ! ---- The deck reader ------------------------------------------------
    subroutine GETLIN(file, card, length, keyword, state, type, result)
      integer(8) :: file, length, state, type, result
      character(*) :: card, keyword
    end subroutine
    subroutine GETLINX(file, card, length, keyword, state, type, position, result)
      integer(8) :: file, length, state, type, position(2), result
      character(*) :: card, keyword
    end subroutine
    subroutine GETLINOPTS(file, options, card, length, keyword, state, type, position, result)
      integer(8) :: file, options, length(2), state, type, position(2), result
      character(*) :: card, keyword
    end subroutine
    ! A replacement variable or a width defined before reading, in the
    ! directive syntax without its "%" word (e.g. 'THICK=2.5').
    subroutine GETLINREPSYM(text, result)
      character(*) :: text
      integer(8) :: result
    end subroutine
    subroutine GETLINREPWIDTH(text, result)
      character(*) :: text
      integer(8) :: result
    end subroutine
    ! Ends the deck: statistics, the usage report, the reader reset.
    subroutine GTLCLOS(file)
      integer(8) :: file
    end subroutine
    subroutine GTLFNAM(file, name, name_length)
      integer(8) :: file, name_length
      character(*) :: name
    end subroutine

    ! ---- Files ------------------------------------------------------------
    subroutine FILOPN(mode, name, code, status)
      integer(8) :: mode, code, status
      character(*) :: name
    end subroutine
    subroutine FILOPNB(modes, name, code, status)
      integer(8) :: modes(*), code, status
      character(*) :: name
    end subroutine
    subroutine FILFLUSH(number, status)
      integer(8) :: number, status
    end subroutine
    subroutine FILCLS(number)
      integer(8) :: number
    end subroutine
    subroutine FILCLSST(number, status)
      integer(8) :: number, status
    end subroutine
    subroutine FILREW(number)
      integer(8) :: number
    end subroutine
    subroutine FILQRY(number, format, size, status)
      integer(8) :: number, format, size, status
    end subroutine
    subroutine FILQRYN(name, type, size, status)
      character(*) :: name
      integer(8) :: type, size, status
    end subroutine
    ! FILRD, FILWRT and FILERR take the buffer's length as an argument: the
    ! buffer may be a CHARACTER variable or an array of words.
    subroutine FILRD(number, line, length, count, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: line
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: line
      integer(8) :: number, length, count, status
      type(*), dimension(*) :: line
    end subroutine
    subroutine FILWRT(number, text, length, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: text
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: text
      integer(8) :: number, length, status
      type(*), dimension(*) :: text
    end subroutine
    ! Binary records: `data` is any array of words, `count` in words;
    ! `types` holds one type code per element, the last one applying to the
    ! elements after it (see vrx_fileio.h for the codes).
    subroutine FILRDB(number, data, count, delivered, types, type_count, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: data
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: data
      integer(8) :: number, count, delivered, types(*), type_count, status
      type(*), dimension(*) :: data
    end subroutine
    subroutine FILRDBR(number, data, count, delivered, types, type_count, remaining, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: data
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: data
      integer(8) :: number, count, delivered, types(*), type_count, remaining, status
      type(*), dimension(*) :: data
    end subroutine
    subroutine FILWRTB(number, data, count, types, type_count, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: data
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: data
      integer(8) :: number, count, types(*), type_count, status
      type(*), dimension(*) :: data
    end subroutine
    subroutine FILSETPOS(number, how, position, status)
      integer(8) :: number, how, position(2), status
    end subroutine
    subroutine FILNAME(number, name, name_length, status)
      integer(8) :: number, name_length, status
      character(*) :: name
    end subroutine
    subroutine FILFIND(name, path, found, result)
      character(*) :: name, path, found
      integer(8) :: result
    end subroutine
    subroutine FILERR(number, code, text, length, text_length, status)
      !GCC$ ATTRIBUTES NO_ARG_CHECK :: text
      !DIR$ ATTRIBUTES NO_ARG_CHECK :: text
      integer(8) :: number, code, length, text_length, status
      type(*), dimension(*) :: text
    end subroutine

    ! ---- Value forms a Fortran program needs (C interoperable) -----------
    subroutine vrx_c_set_message_routine(routine) bind(c, name='VRXsetGetlinMessageRoutine')
      import :: c_funptr
      type(c_funptr), value :: routine
    end subroutine
    subroutine VRXsetGetlinErrorCode(code) bind(c, name='VRXsetGetlinErrorCode')
      import :: c_int32_t
      integer(c_int32_t), value :: code
    end subroutine
    subroutine VRXgetGetlinErrorCode(code) bind(c, name='VRXgetGetlinErrorCode')
      import :: c_int32_t
      integer(c_int32_t) :: code
    end subroutine
    subroutine VRXresetGetlinErrorCode() bind(c, name='VRXresetGetlinErrorCode')
    end subroutine
    function vrx_c_getlin_filename(file) bind(c, name='getlin_filename')
      import :: c_int64_t, c_ptr
      integer(c_int64_t), value :: file
      type(c_ptr) :: vrx_c_getlin_filename
    end function
  end interface

  ! The shape of a message routine: one line of text per call.
  abstract interface
    subroutine vrx_message_routine(text)
      character(*) :: text
    end subroutine
  end interface

contains

  ! A context name as the two name words the memory forms take: the first
  ! eight characters of `text`, blank-padded, four in the first four bytes
  ! of each word (the other bytes blank).
  pure function vrx_context_name(text) result(words)
    character(*), intent(in) :: text
    integer(8) :: words(2)
    character(8) :: padded
    padded = text
    words(1) = transfer(padded(1:4)//'    ', words(1))
    words(2) = transfer(padded(5:8)//'    ', words(2))
  end function

  ! Routes the reader's message lines to `routine`, which receives each line
  ! as a CHARACTER argument of the line's length.
  subroutine vrx_set_message_routine(routine)
    procedure(vrx_message_routine) :: routine
    call vrx_c_set_message_routine(c_funloc(routine))
  end subroutine

  ! The current file name the reader reports for `file` (empty when there
  ! is none), as getlin_filename gives it.
  function vrx_getlin_filename(file) result(name)
    integer(8), intent(in) :: file
    character(:), allocatable :: name
    type(c_ptr) :: p
    character(kind=c_char), pointer :: chars(:)
    integer :: n
    p = vrx_c_getlin_filename(int(file, c_int64_t))
    if (.not. c_associated(p)) then
      name = ''
      return
    end if
    call c_f_pointer(p, chars, [261])
    n = 0
    do while (n < 261)
      if (chars(n + 1) == c_null_char) exit
      n = n + 1
    end do
    allocate(character(n) :: name)
    name = transfer(chars(1:n), name)
  end function

end module vrxsolvermemorymgt
