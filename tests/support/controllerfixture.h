#pragma once

namespace qv::test {

// Puts the sandbox back to a first start for a controller built in a test: headless mode (no
// local server, no registry work), no preferences but the pledge, an empty data folder and an
// empty download tree.
void resetControllerState(bool pledgeAccepted = true);

} // namespace qv::test
