#pragma once

namespace quelt {

// Hands the memory the allocator holds free (left by large temporary work
// such as reading a store or a first sync) back to the system, so that the
// program's resident memory falls to what it still uses. A few milliseconds
// on a large heap: call it after such work, not in a loop.
void releaseFreedMemory();

// Makes the allocator give memory back as it is freed, for the whole
// process: large blocks always get their own mapping, and a heap's free top
// is returned above a fixed size. Without it the C library raises both
// limits after the first large block is freed (a sync answer, a picture),
// and the heaps of worker threads keep everything such work left free at
// their top, which trimming does not reach. Call once, first thing in
// main(), before any thread starts; settings from the environment
// (MALLOC_MMAP_THRESHOLD_, MALLOC_TRIM_THRESHOLD_) win.
void returnFreedMemoryPromptly();

} // namespace quelt
