#include "FreedMemory.h"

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

} // namespace quelt
