#pragma once
// Skips the current case on Windows, with the reason in the test's output. Cases of shared test
// programs that check the POSIX layer's own behaviour (its error texts, file modes, symbolic links)
// use it; the Windows layer's behaviour is tested in the "win" folders.

#include <gtest/gtest.h>

#ifdef _WIN32
#define LANFAN_SKIP_ON_WINDOWS(reason) GTEST_SKIP() << (reason)
#else
#define LANFAN_SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif
