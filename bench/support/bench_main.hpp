#pragma once
// The `main` of the benchmark programs: the allocator tuned as the program tunes it, unless
// "--default-heap" asks to measure with the C library's own settings.

#include <benchmark/benchmark.h>

#include <string_view>

#include "base/allocator.hpp"

namespace lanfan::bench {

inline int run_benchmarks(int argc, char** argv) {
    bool default_heap = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--default-heap") {
            default_heap = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (!default_heap) tune_allocator();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace lanfan::bench
