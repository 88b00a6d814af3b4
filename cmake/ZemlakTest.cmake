# zemlak_test(NAME SOURCES...): one gtest binary linked against the runtime,
# its cases registered with ctest one by one.
function(zemlak_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE zemlak_runtime GTest::gtest GTest::gmock GTest::gtest_main)
  # One value per property: the discovery script flattens lists, so the two
  # variables travel in two properties.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "ZEMLAK_BINARY=$<TARGET_FILE:zemlak>"
                                  ENVIRONMENT_MODIFICATION "ZEMLAK_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
endfunction()
