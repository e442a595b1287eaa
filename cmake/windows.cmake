# Settings of the Windows build (cross-compiled with cmake/mingw-w64.cmake, tests run under Wine).
# Included by lanfan.cmake before the project's own warning flags, so GoogleTest, compiled here
# from Debian's sources, keeps its own flags.

# Programs link everything statically: they then import only system DLLs and start under Wine
# (and on Windows) without the MinGW runtime DLLs next to them.
add_link_options(-static)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# The program's own narrow strings are UTF-8; wide ones are converted explicitly.
add_compile_options(-finput-charset=UTF-8 -fexec-charset=UTF-8)

# GoogleTest from Debian's googletest source package, built with the cross compiler.
set(LANFAN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${LANFAN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()
# find_package(GTest) finds the targets above.
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows)

# Tests run through Wine with their own prefix in the build folder. The CTest fixture "wine"
# creates and warms the prefix before the first test and stops its wineserver after the last.
set(LANFAN_WINE_LOADER /usr/lib/wine/wine64 CACHE FILEPATH "Wine's 64-bit loader")
set(LANFAN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${LANFAN_WINEPREFIX} WINEDEBUG=-all ${LANFAN_WINE_LOADER})
set(LANFAN_WINE_FIXTURE wine)

# lanfan_wine_fixture(): the fixture's two CTest entries (once per build).
function(lanfan_wine_fixture)
  get_property(done GLOBAL PROPERTY LANFAN_WINE_FIXTURE_ADDED)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY LANFAN_WINE_FIXTURE_ADDED TRUE)
  set(script ${PROJECT_SOURCE_DIR}/cmake/windows/wine_prefix.sh)
  add_test(NAME wine_prefix_start COMMAND ${script} start ${LANFAN_WINEPREFIX} ${LANFAN_WINE_LOADER})
  add_test(NAME wine_prefix_stop COMMAND ${script} stop ${LANFAN_WINEPREFIX} ${LANFAN_WINE_LOADER})
  set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP wine LABELS wine TIMEOUT 300)
  set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine LABELS wine)
endfunction()
