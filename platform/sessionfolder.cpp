#include "sessionfolder.h"

#include <QDir>
#include <QStandardPaths>

namespace qv::platform {

QString sessionFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
    // Qt answers empty when the runtime folder and its own fallback both have the wrong owner
    // or mode; a lock in the shared temporary folder could then be planted by another user.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data))
        return {};
    return data;
}

} // namespace qv::platform
