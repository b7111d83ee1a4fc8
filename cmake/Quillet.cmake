include(GoogleTest)

# quillet_test(NAME LIBS lib...) builds every .cpp of the current folder into one GoogleTest binary
# and registers each test with CTest. Discovery runs when the tests run, not at build time, so a
# sanitizer build never executes code while it links.
function(quillet_test name)
  cmake_parse_arguments(QT "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE qtest_support ${QT_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QUILLET_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# quillet_resources(<target> <file.rc>): resource scripts compiled and linked in (see tools/rc).
include(${CMAKE_CURRENT_LIST_DIR}/../tools/rc/Resources.cmake)
