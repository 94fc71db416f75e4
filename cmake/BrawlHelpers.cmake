# Small helpers so each folder's CMakeLists stays a few lines and nobody edits a shared list.

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt, in name order.
function(brawl_add_subdirs)
  file(GLOB _entries LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _entries)
  foreach(_e IN LISTS _entries)
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${_e})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_e} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_e}/CMakeLists.txt
       AND NOT _rel IN_LIST BRAWL_EXCLUDE)
      add_subdirectory(${_e})
    endif()
  endforeach()
endfunction()

include(GoogleTest)
# brawl_test(NAME SOURCES a.cpp b.cpp LIBS x y [LABELS l] [DEFINES D=v] [PREFIX p.])
# One test executable per folder; each TEST becomes its own ctest entry, its name led by PREFIX when one
# suite runs more than once (the server's on each backend).
function(brawl_test name)
  cmake_parse_arguments(T "" "PREFIX" "SOURCES;LIBS;LABELS;DEFINES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  if(T_DEFINES)
    target_compile_definitions(${name} PRIVATE ${T_DEFINES})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(_props "")
  if(T_LABELS)
    set(_props PROPERTIES LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${T_PREFIX}" DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${_props})
endfunction()

# brawl_bench(NAME SOURCES a.cpp LIBS x y)
function(brawl_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
