# Shared build settings and helpers for the modules, tests, benchmarks and fuzz targets.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
endif()

find_program(LANFAN_CCACHE ccache)
if(LANFAN_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${LANFAN_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${LANFAN_CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wpedantic)
if(LANFAN_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

if(LANFAN_SANITIZE)
  add_compile_options(-fsanitize=${LANFAN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${LANFAN_SANITIZE})
endif()

if(LANFAN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# lanfan_wanted(<module> <out-var>): whether LANFAN_ONLY lets <module> be built.
function(lanfan_wanted mod out)
  if(LANFAN_ONLY STREQUAL "" OR mod IN_LIST LANFAN_ONLY)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# lanfan_module(<name> SOURCES ... [LINUX_SOURCES ...] [WIN_SOURCES ...] [PUBLIC_LIBS ...]
#               [PRIVATE_LIBS ...])
# A static library lanfan_<name>; headers are included as "<name>/file.hpp". SOURCES are built
# everywhere, LINUX_SOURCES everywhere but Windows and WIN_SOURCES (the "win" folder) on Windows
# only: every file is listed, so a file that is not listed is not built.
function(lanfan_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LINUX_SOURCES;WIN_SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(WIN32)
    list(APPEND M_SOURCES ${M_WIN_SOURCES})
  else()
    list(APPEND M_SOURCES ${M_LINUX_SOURCES})
  endif()
  add_library(lanfan_${name} STATIC ${M_SOURCES})
  target_include_directories(lanfan_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(lanfan_${name} PUBLIC ${M_PUBLIC_LIBS} PRIVATE ${M_PRIVATE_LIBS})
endfunction()

# lanfan_test(<name> SOURCES ... LIBS ... [LABELS ...] [ENVIRONMENT ...])
# A GoogleTest program run by CTest as one test. Label "concurrency" marks the tests that
# also run under ThreadSanitizer.
function(lanfan_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS "unit;${T_LABELS}"
    ENVIRONMENT "LANFAN_TESTDATA=${PROJECT_SOURCE_DIR}/tests/url/data;${T_ENVIRONMENT}")
  if(LANFAN_WINE_FIXTURE)
    lanfan_wine_fixture()
    # Under Wine a test that hangs ends after two minutes instead of holding up the run.
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${LANFAN_WINE_FIXTURE} TIMEOUT 120)
  endif()
endfunction()

# lanfan_module_tests(<module> [TESTS <file>...] [LINUX_TESTS <file>...] [WIN_TESTS <file>...])
# One test program per listed file (relative to the calling folder), named <module>_<file name
# without ".cpp">, linked with the module and the shared test helpers. TESTS are built on both
# systems (a case that cannot hold on one of them skips itself there, saying why); LINUX_TESTS are
# built on Linux only, WIN_TESTS (the Windows-only tests in a "win" folder) on Windows only. A
# "*_concurrency_test.cpp" also gets the label "concurrency". A module that is not part of the
# build has none.
function(lanfan_module_tests mod)
  cmake_parse_arguments(G "" "" "TESTS;LINUX_TESTS;WIN_TESTS" ${ARGN})
  if(NOT TARGET lanfan_${mod})
    return()
  endif()
  set(tests ${G_TESTS})
  if(WIN32)
    list(APPEND tests ${G_WIN_TESTS})
  else()
    list(APPEND tests ${G_LINUX_TESTS})
  endif()
  foreach(src IN LISTS tests)
    get_filename_component(stem ${src} NAME_WE)
    set(labels "")
    if(stem MATCHES "_concurrency_test$")
      set(labels concurrency)
    endif()
    lanfan_test(${mod}_${stem} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${src} LIBS lanfan_${mod} lanfan_testing
      LABELS ${labels})
  endforeach()
endfunction()
