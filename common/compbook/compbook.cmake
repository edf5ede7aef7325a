# The component event repository is compiled into each library that carries
# it: compbook_add_to(target [TOSKAR]). TOSKAR selects the 20-byte aligned
# header, the printed function names and the record writer; without it the
# 18-byte packed header and UpdateCompBookRepositoryInfo. The target must
# also carry the locking module with its per-component lock.
include_guard(GLOBAL)
set(COMPBOOK_SOURCE ${CMAKE_CURRENT_LIST_DIR}/compbook.cpp CACHE INTERNAL "")

function(compbook_add_to target)
  cmake_parse_arguments(C "TOSKAR" "" "" ${ARGN})
  target_sources(${target} PRIVATE ${COMPBOOK_SOURCE})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  if(C_TOSKAR)
    target_compile_definitions(${target} PUBLIC COMPBOOK_TOSKAR)
  endif()
endfunction()

# Its tests, added once from whichever directory includes this first.
function(compbook_add_tests)
  if(NOT TARGET compbook_toskar_test)
    add_subdirectory(${CMAKE_SOURCE_DIR}/common/compbook/test ${CMAKE_BINARY_DIR}/common/compbook/test)
  endif()
endfunction()
