cmake_minimum_required(VERSION 3.20)
# cmake -DKOLVEX_SOURCE_DIR=TREE -P cmake/CheckLayers.cmake: the include check of
# cmake/Layers.cmake over any tree; fails naming each include the picture does not allow.
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
get_filename_component(_root "${KOLVEX_SOURCE_DIR}" ABSOLUTE)
kolvex_include_violations(${_root} found)
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "Dependencies that docs/architecture.md does not allow:\n  ${text}")
endif()
