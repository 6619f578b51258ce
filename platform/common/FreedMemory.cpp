#include "FreedMemory.h"

#include <QtGlobal>

#include <cstdlib> // defines __GLIBC__ with the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quelt {

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    // Every arena, the worker threads' too; free pages inside the heap are
    // given back as well, not only its top.
    malloc_trim(0);
#endif
}

void returnFreedMemoryPromptly()
{
#if defined(__GLIBC__)
    // Setting either fixes both for the rest of the run: blocks from the
    // library's starting size on are mapped on their own, and a heap gives
    // back its top once a megabyte of it is free.
    constexpr int kOwnMappingFrom = 128 * 1024;
    constexpr int kTrimAbove = 1024 * 1024;
    if (!qEnvironmentVariableIsSet("MALLOC_MMAP_THRESHOLD_"))
        mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
    if (!qEnvironmentVariableIsSet("MALLOC_TRIM_THRESHOLD_"))
        mallopt(M_TRIM_THRESHOLD, kTrimAbove);
#endif
}

} // namespace quelt
