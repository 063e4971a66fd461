#pragma once

namespace qv::platform {

// Returns free heap memory to the operating system (malloc_trim); cheap enough for a
// maintenance pass, too costly for a hot path.
void trimHeap();

} // namespace qv::platform
