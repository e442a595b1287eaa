# The Windows build compiles GoogleTest itself (cmake/windows.cmake); this module only reports it.
set(GTest_FOUND FALSE)
if(TARGET GTest::gtest AND TARGET GTest::gmock)
  set(GTest_FOUND TRUE)
  set(GTEST_FOUND TRUE)
endif()
if(GTest_FIND_REQUIRED AND NOT GTest_FOUND)
  message(FATAL_ERROR "GoogleTest targets are missing from the Windows build")
endif()
