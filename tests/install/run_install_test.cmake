# Installs the built library into a scratch prefix, then configures, builds
# and runs the consumer project against it. Arguments: BUILD_DIR, SOURCE_DIR,
# WORK_DIR.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
# Installed programs run without LD_LIBRARY_PATH: their run path finds the
# library relative to their own folder.
unset(ENV{LD_LIBRARY_PATH})
file(GLOB installed_programs ${WORK_DIR}/prefix/libexec/VRXSolverMemoryMgt/*
                             ${WORK_DIR}/prefix/bin/*)
if(NOT installed_programs)
  message(FATAL_ERROR "no installed programs found")
endif()
foreach(program IN LISTS installed_programs)
  execute_process(COMMAND ${program} --version RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(err MATCHES "error while loading shared libraries")
    message(FATAL_ERROR "${program} does not find the library: ${err}")
  endif()
  if(NOT rc EQUAL 0 OR out STREQUAL "")
    message(FATAL_ERROR "${program} --version: exit ${rc}, output '${out}', errors '${err}'")
  endif()
endforeach()
set(ENV{PKG_CONFIG_PATH} "${WORK_DIR}/prefix/lib/pkgconfig")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja
                        -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
                        "-DCMAKE_INSTALL_RPATH=${WORK_DIR}/prefix/lib"
                        -DCMAKE_BUILD_WITH_INSTALL_RPATH=ON
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "consumer configure failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "consumer build failed: ${rc}")
endif()
file(GLOB consumers ${WORK_DIR}/build/consumer_*)
list(LENGTH consumers count)
if(count LESS 2)
  message(FATAL_ERROR "consumer programs missing: ${consumers}")
endif()
foreach(exe IN LISTS consumers)
  execute_process(COMMAND ${exe} RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "${exe} failed: ${rc}")
  endif()
endforeach()
