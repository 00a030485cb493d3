# The stand-in library's .def file, made from the one entry-point table,
# RUV_ENTRY_POINTS in device/RuvApi.h: its 31 X(name, use, need, argumentBytes) rows.
# win32 exports the plain names of __stdcall functions, whose symbols carry the bytes
# of their arguments ("RUV_Get_File_Info = RUV_Get_File_Info@16"); win64 the plain names.
# Also a script: cmake -DOUTPUT=FILE -DKIND=win32|win64 -P cmake/RuvExports.cmake
# (scripts/check-windows-binaries reads the win32 file for any build).

get_filename_component(KOLVEX_RUV_API_HEADER ${CMAKE_CURRENT_LIST_DIR}/../device/RuvApi.h ABSOLUTE)

# kolvex_write_ruvlib_def(OUTPUT win32|win64)
function(kolvex_write_ruvlib_def output kind)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KOLVEX_RUV_API_HEADER})
  endif()
  # Read whole: each row ends in the macro's line continuation, a backslash that a list
  # of lines would take for an escaped separator.
  file(READ ${KOLVEX_RUV_API_HEADER} header)
  string(REGEX MATCHALL "X\\(RUV_[A-Za-z_]+, *(Called|Unused), *(Required|Optional), *[0-9]+\\)"
         rows "${header}")
  list(LENGTH rows count)
  if(NOT count EQUAL 31)
    message(FATAL_ERROR "device/RuvApi.h: RUV_ENTRY_POINTS has ${count} rows that read as "
                        "X(name, use, need, argumentBytes), not 31")
  endif()
  set(text "; The ${count} entry points under their plain names, made from RUV_ENTRY_POINTS in\n")
  string(APPEND text "; device/RuvApi.h.\nLIBRARY RUVLib.dll\nEXPORTS\n")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^X\\((RUV_[A-Za-z_]+), *[A-Za-z]+, *[A-Za-z]+, *([0-9]+)\\)$" "\\1;\\2"
           fields "${row}")
    list(GET fields 0 name)
    list(GET fields 1 bytes)
    if(kind STREQUAL "win32")
      string(APPEND text "  ${name} = ${name}@${bytes}\n")
    else()
      string(APPEND text "  ${name}\n")
    endif()
  endforeach()
  file(WRITE ${output}.new "${text}")
  file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.new)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND OUTPUT)
  kolvex_write_ruvlib_def(${OUTPUT} ${KIND})
endif()
