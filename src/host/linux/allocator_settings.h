#pragma once

namespace carvelo::host {

// Starts this program again, once, with the C library's allocator set to
// grow its heaps in large steps backed by huge pages. Loading a shop of a
// few years fills about a gigabyte of small records from several threads;
// with the default settings each thread's heap grows a page at a time, and
// the hundreds of thousands of page faults and mapping changes cost more
// than the decoding. Returns when the settings are in place, were set by
// the user, or the restart is not possible (the program then runs as it is).
void RestartWithAllocatorSettings(char** argv);

}  // namespace carvelo::host
