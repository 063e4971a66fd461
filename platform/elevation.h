#pragma once

namespace qv::platform {

// True when the program runs with administrator rights (as root).
bool runningElevated();

} // namespace qv::platform
