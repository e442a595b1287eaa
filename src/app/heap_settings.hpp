#pragma once
// How the process's allocator treats memory that is freed again.
//
// Every local account command loads the whole accounts file into fresh records and writes a
// whole reply or file, so with a large list each command allocates and frees some megabytes. By
// default glibc's malloc gives such blocks straight back to the system (large blocks are mapped
// and unmapped one by one, and the top of the heap is trimmed), and the next command then pays
// for mapping and zeroing every page again, which costs more than parsing the file. Keeping
// freed memory in the heap for reuse makes a repeated command cost only its own work; the
// process keeps its peak working set instead.

namespace lanfan {

// Serves blocks up to 32 MiB from the heap and trims the heap's top only beyond 64 MiB of free
// space. Call once at start-up, before other threads run.
void keep_freed_heap_for_reuse();

}  // namespace lanfan
