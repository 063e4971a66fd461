#include "appcontroller.h"

#include "app/reporttext.h"
#include "app/sessionmarker.h"
#include "platform/desktop.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

namespace {

constexpr qint64 kCapturedLogBytes = 6000;
constexpr qsizetype kIssueLogChars = 5000;

} // namespace

void AppController::initCrashGuard()
{
    const QString marker = sessionMarkerPath();
    QDir().mkpath(QFileInfo(marker).absolutePath());
    if (QFile::exists(marker)) {
        m_hasPendingCrash = true;
        QFile log(QFileInfo(marker).absolutePath() + QStringLiteral("/qml_debug.txt"));
        if (log.open(QIODevice::ReadOnly | QIODevice::Text)) {
            const QByteArray text = log.readAll();
            m_crashLogTail = QString::fromUtf8(text.right(kCapturedLogBytes));
        }
    }
    QFile file(marker);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QStringLiteral("ZRW %1 (build %2) started %3\n")
                       .arg(QCoreApplication::applicationVersion(), appBuild(),
                           QDateTime::currentDateTime().toString(Qt::ISODate))
                       .toUtf8());
    }
}

void AppController::dismissCrashReport()
{
    m_hasPendingCrash = false;
}

void AppController::submitCrashReport()
{
    const QString body = QStringLiteral("**Tarrowind closed unexpectedly.**\n\n")
        + QStringLiteral("- Version: %1\n- Build: %2\n- OS: %3\n- Kernel: %4\n- Arch: %5\n\n")
              .arg(QCoreApplication::applicationVersion(), appBuild(), QSysInfo::prettyProductName(),
                  QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture())
        + QStringLiteral("**What were you doing when it crashed?**\n\n_(please describe)_\n\n")
        + crashLogBlock(m_crashLogTail, kIssueLogChars);
    // Every value fully percent-encoded, so "&", "+", "#" and "=" in the log survive the trip.
    const auto encoded
        = [](const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    QUrl page = services.issuePage;
    page.setQuery(
        QStringLiteral("title=%1&labels=crash&body=%2").arg(encoded(crashReportTitle()), encoded(body)),
        QUrl::StrictMode);
    desktop->openUrl(page);
    m_hasPendingCrash = false;
}
