# Build settings shared by every target of our own.

# Warnings are errors in our code; third-party headers come in as system headers.
function(kestrin_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual -Wshadow=local
    -Werror -Wno-error=deprecated-declarations)
  target_compile_definitions(${target} PRIVATE QT_NO_FOREACH QT_NO_KEYWORDS)
endfunction()

# kestrin_library(name SOURCES ... LIBS ...): one module folder, one library.
function(kestrin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  kestrin_warnings(${name})
endfunction()

# kestrin_test(name [QT_APP] [THREADED] SOURCES ... LIBS ...): one GoogleTest program,
# registered with ctest. QT_APP runs the suite inside a QApplication (widgets, event loop).
# THREADED suites carry the label "threaded" and belong to the target threaded_tests: they are
# the ones built and run under ThreadSanitizer.
include(GoogleTest)
add_custom_target(threaded_tests)
function(kestrin_test name)
  cmake_parse_arguments(ARG "QT_APP;THREADED" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(ARG_QT_APP)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/QtTestMain.cpp)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  kestrin_warnings(${name})
  # Table cases keep their index in the name: printed values can hold addresses. Each property
  # takes one value here: discovery writes a list's items as properties of their own.
  set(properties ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  if(ARG_THREADED)
    list(APPEND properties LABELS threaded)
    add_dependencies(threaded_tests ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${properties})
endfunction()

# kestrin_benchmark(name SOURCES ... LIBS ...): a Google Benchmark program (built, not run by ctest).
function(kestrin_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  kestrin_warnings(${name})
endfunction()
