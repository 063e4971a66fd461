#pragma once

#include <QString>

namespace qv::platform {

// Moves `source` onto `target` in one step, replacing an existing target (rename(2)). The
// target is never deleted first, so a failure leaves whichever file was there in place.
// Both paths must be on one volume. Returns false and leaves both files as they were on failure.
bool replaceFile(const QString &source, const QString &target, QString *error = nullptr);

} // namespace qv::platform

namespace qv::platform {

// Flushes a file's data to the disk (fdatasync), so a rename that follows cannot expose an
// empty or partial file after a power cut. Returns false when the file cannot be synced.
bool syncFile(const QString &path);

} // namespace qv::platform
