# ct_add_program(name SOURCES ... LIBS ...): one of the six programs or a tool.
# Every program carries the grid module and exports its C functions: the -u
# options pull each one in from the static library, the dynamic list exports it.
set(CT_EXPORTED_FUNCTIONS eol gridread gridwrite matalloc nameadd readline)

function(ct_add_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  ct_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${P_LIBS} ct_grid)
  foreach(fn ${CT_EXPORTED_FUNCTIONS})
    target_link_options(${name} PRIVATE "LINKER:-u,${fn}")
  endforeach()
  target_link_options(${name} PRIVATE "LINKER:--dynamic-list=${PROJECT_SOURCE_DIR}/cmake/exports.list")
  install(TARGETS ${name} RUNTIME DESTINATION bin)
endfunction()
