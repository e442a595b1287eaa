#include "app/heap_settings.hpp"

#include <malloc.h>

namespace lanfan {

void keep_freed_heap_for_reuse() {
    // An explicit mmap threshold also turns off glibc's own adjustment of it. 32 MiB is the
    // largest value it accepts on 64-bit systems.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace lanfan
