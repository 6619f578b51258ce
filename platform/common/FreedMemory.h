#pragma once

namespace quelt {

// Hands the memory the allocator holds free (left by large temporary work
// such as reading a store or a first sync) back to the system, so that the
// program's resident memory falls to what it still uses. A few milliseconds
// on a large heap: call it after such work, not in a loop.
void releaseFreedMemory();

} // namespace quelt
