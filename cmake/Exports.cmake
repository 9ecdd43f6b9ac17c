# The export list drives what the shared library makes visible.
#
# Each non-comment line of the list is "NAME FORM SUBSYSTEM":
#   FORM value  - exported under NAME only;
#   FORM upper  - a Fortran-callable form: exported under NAME (the calling
#                 convention the solver's callers use) and under gfortran's
#                 external name, lower case with a trailing underscore, which
#                 is bound to the same code at link time.
# From it we generate a linker version script (everything not listed stays
# local) and one --defsym per alias, plus a flat file of every exported
# symbol that the export test compares the built library against. For the
# Windows DLL the same list becomes a module-definition file instead: every
# name under itself, every gfortran name as an export bound to its
# upper-case routine; the linker makes the import library from it.

function(vrx_read_export_list list_file out_names out_aliases)
  file(STRINGS ${list_file} lines)
  set(names)
  set(aliases)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(LENGTH fields n)
    if(NOT n EQUAL 3)
      message(FATAL_ERROR "${list_file}: malformed export line: '${line}'")
    endif()
    list(GET fields 0 name)
    list(GET fields 1 form)
    if(name IN_LIST names)
      message(FATAL_ERROR "${list_file}: ${name} listed twice")
    endif()
    list(APPEND names ${name})
    if(form STREQUAL "upper")
      string(TOLOWER "${name}_" alias)
      list(APPEND aliases "${name}=${alias}")
    elseif(NOT form STREQUAL "value")
      message(FATAL_ERROR "${list_file}: unknown form '${form}' for ${name}")
    endif()
  endforeach()
  set(${out_names} ${names} PARENT_SCOPE)
  set(${out_aliases} ${aliases} PARENT_SCOPE)
endfunction()

function(vrx_apply_export_list target list_file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  vrx_read_export_list(${list_file} names aliases)
  if(WIN32)
    vrx_apply_export_list_windows(${target} "${names}" "${aliases}")
    return()
  endif()
  set(map "{\n")
  if(names)
    string(APPEND map "  global:\n")
  endif()
  set(all "")
  foreach(name IN LISTS names)
    string(APPEND map "    ${name};\n")
    string(APPEND all "${name}\n")
  endforeach()
  foreach(pair IN LISTS aliases)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 alias)
    string(APPEND map "    ${alias};\n")
    string(APPEND all "${alias}\n")
    target_link_options(${target} PRIVATE "LINKER:--defsym=${alias}=${name}")
  endforeach()
  string(APPEND map "  local: *;\n};\n")
  set(map_file ${PROJECT_BINARY_DIR}/${target}.map)
  file(WRITE ${map_file} "${map}")
  file(WRITE ${PROJECT_BINARY_DIR}/${target}.symbols "${all}")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map_file}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map_file})
endfunction()

# Windows form: a .def file named after the DLL. Only what it lists is
# exported (the library's VRX_API routines are all listed; the export test
# checks the DLL's table against the same flat file as on Linux).
function(vrx_apply_export_list_windows target names aliases)
  set(def "LIBRARY ${target}.dll\nEXPORTS\n")
  set(all "")
  foreach(name IN LISTS names)
    string(APPEND def "  ${name}\n")
    string(APPEND all "${name}\n")
  endforeach()
  foreach(pair IN LISTS aliases)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 alias)
    string(APPEND def "  ${alias} = ${name}\n")
    string(APPEND all "${alias}\n")
  endforeach()
  set(def_file ${PROJECT_BINARY_DIR}/${target}.def)
  file(WRITE ${def_file} "${def}")
  file(WRITE ${PROJECT_BINARY_DIR}/${target}.symbols "${all}")
  target_sources(${target} PRIVATE ${def_file})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def_file})
endfunction()
