# ct_add_subfolders(): adds every subfolder of the current folder that has a
# CMakeLists.txt, so that a new piece needs no edit of its parent.
function(ct_add_subfolders)
  cmake_parse_arguments(F "" "" "EXCLUDE" ${ARGN})
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${dirs})
    get_filename_component(leaf ${dir} NAME)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt AND NOT leaf IN_LIST F_EXCLUDE)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
