# The test support every test binary links, built once: scratch directories and
# file bytes, table and index files built byte by byte, and the table fixture.
add_library(zemlak_test_support STATIC
  ${PROJECT_SOURCE_DIR}/runtime/platform/platform_test_support.cpp
  ${PROJECT_SOURCE_DIR}/runtime/runtime_testing.cpp
  ${PROJECT_SOURCE_DIR}/runtime/table/ndx_files_test_support.cpp
  ${PROJECT_SOURCE_DIR}/runtime/table/table_test_support.cpp
)
target_link_libraries(zemlak_test_support PUBLIC zemlak_runtime GTest::gtest)

# zemlak_test(NAME SOURCES...): one gtest binary linked against the runtime and the
# test support, its cases registered with ctest one by one.
function(zemlak_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE zemlak_test_support zemlak_runtime GTest::gtest GTest::gmock
                                        GTest::gtest_main)
  # One value per property: the discovery script flattens lists, so the two
  # variables travel in two properties.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "ZEMLAK_BINARY=$<TARGET_FILE:zemlak>"
                                  ENVIRONMENT_MODIFICATION "ZEMLAK_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
endfunction()
