find_package(GTest REQUIRED)
include(GoogleTest)

# ct_add_unit_test(name SOURCES ... LIBS ...)
function(ct_add_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  ct_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ct_test_support GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES ENVIRONMENT "CT_BIN_DIR=${CT_BIN_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# ct_add_folder_tests(prefix LIBS ...): every *_test.cpp of the current folder
# becomes one test program named <prefix>_<file>.
function(ct_add_folder_tests prefix)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    ct_add_unit_test(${prefix}_${name} SOURCES ${src} LIBS ${T_LIBS})
  endforeach()
endfunction()
