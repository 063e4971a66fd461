/*
 * Returns free glibc heap memory to the system, keeping no padding.
 */
#include "memory.h"

#include <malloc.h>

namespace qv::platform {

void trimHeap()
{
    malloc_trim(0);
}

} // namespace qv::platform
