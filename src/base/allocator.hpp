#pragma once
// Process-wide allocator settings for the program and its benchmarks.

namespace lanfan {

// Keeps large blocks (an accounts file and its records are a few megabytes) in the heap for
// reuse instead of mapping fresh pages for every load: each fresh page costs a page fault, which
// on some virtual machines is most of the time of a load. Call once, early in main.
void tune_allocator();

}  // namespace lanfan
