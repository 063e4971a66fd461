/*
 * Reports elevation from the effective user id, where 0 means root.
 */
#include "elevation.h"

#include <unistd.h>

namespace qv::platform {

bool runningElevated()
{
    return geteuid() == 0;
}

} // namespace qv::platform
