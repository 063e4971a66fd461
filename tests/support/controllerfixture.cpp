#include "controllerfixture.h"

#include "testenv.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace qv::test {

void resetControllerState(bool pledgeAccepted)
{
    qputenv("QV_HEADLESS_TEST", "1");
    QSettings().clear();
    QSettings().setValue(QStringLiteral("app/pledgeAccepted"), pledgeAccepted);
    wipeAppData();
    QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).removeRecursively();
}

} // namespace qv::test
