# Cross-build of the 64-bit Windows DLL with the distribution's mingw-w64
# toolchain (posix thread variant: the C++ runtime's threads and
# thread_local need it). Tests run under Wine through the emulator set below.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VRX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER       ${VRX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER     ${VRX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_Fortran_COMPILER ${VRX_MINGW_TRIPLET}-gfortran-posix)
set(CMAKE_RC_COMPILER      ${VRX_MINGW_TRIPLET}-windres)
set(CMAKE_NM               ${VRX_MINGW_TRIPLET}-nm)
set(CMAKE_OBJDUMP          ${VRX_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${VRX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC runtimes are linked into every module, so that the DLL and the
# test programs run under Wine (and on a bare Windows machine) without
# copying libgcc, libstdc++, libgfortran or the thread library next to them.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# Programs built here run through Wine (64-bit loader first), by way of a
# launcher that starts a program again when Wine fails to start it at all.
find_program(VRX_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VRX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${VRX_WINE})
endif()
