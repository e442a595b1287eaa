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

# Test programs that the Windows build leaves out: those of the POSIX layer's behaviour (fork, file
# modes, symbolic links, browser lock links, thread stacks, the Linux error texts) and those of the
# embedded page, which the Windows build does not carry. The Windows layer has its own tests in
# the "win" folders.
set(LANFAN_LINUX_ONLY_TESTS accounts_browser_test accounts_local_data_test accounts_profile_lock_test
  app_account_commands_test app_account_commands_concurrency_test app_startup_test app_assets_test app_config_test)

# Single cases of shared test programs that expect POSIX error texts or symbolic links (GoogleTest
# filter patterns, ":"-separated); the same paths are tested against Windows in the "win" folders.
set(LANFAN_SKIPPED_CASES_base_base_test "OsError.*")
# The pool's start-failure text passes a POSIX errno to the system's error text (on Windows a
# Windows code): a Linux-only case.
set(LANFAN_SKIPPED_CASES_app_task_runtime_concurrency_test "ThreadPoolConcurrency.APoolThatCannotStartSaysWhy")
set(LANFAN_SKIPPED_CASES_auth_session_store_test
  "SessionStoreTest.UnreadableDeviceIdFileStopsWithoutNewId:SessionStoreTest.DeviceIdThatCannotBeSaved:SessionStoreTest.NewDeviceIdIsNeverWrittenThroughALink:SessionStoreTest.DeviceIdNeedsTheDataDirectory:SessionStoreTest.LockFilesThatCannotBeTakenStopWithTheirMessage")
