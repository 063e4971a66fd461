#pragma once

#include <QString>

namespace qv::platform {

// The per-user folder for files that only mean something while the user's session lasts, such
// as the single-instance lock: the user's runtime folder (private to the user, never the shared
// temporary folder). When the session offers no usable runtime folder, the per-user application
// data folder stands in (created when missing). Empty when neither exists.
QString sessionFolder();

} // namespace qv::platform
