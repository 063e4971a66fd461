/*
 * Detects whether the previous run ended without a clean exit by means of a session marker file
 * that start writes and endSession removes. When start finds an old marker, it keeps the end of
 * qml_debug.txt from the marker's folder and sets the pending-crash flag before writing this run's
 * marker. submitReport builds a Markdown report with version, build and system details plus that
 * log tail. It opens the issue page with everything in the query, then clears the pending flag
 * while keeping the tail.
 */
#include "crashguard.h"

#include "app/appbuild.h"
#include "app/reporttext.h"
#include "app/sessionmarker.h"
#include "platform/desktop.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace {

// The most bytes kept from the end of the previous run's log.
constexpr qint64 kCapturedLogBytes = 6000;
// The limit handed to crashLogBlock for the log in the report.
constexpr qsizetype kIssueLogChars = 5000;

} // namespace

CrashGuard::CrashGuard(qv::platform::DesktopServices &desktop, const QUrl &issuePage, QObject *parent)
    : QObject(parent)
    , m_desktop(&desktop)
    , m_issuePage(issuePage)
{
}

void CrashGuard::start()
{
    const QString marker = sessionMarkerPath();
    // The marker's folder is created first, so writing the marker cannot fail for a missing
    // directory.
    QDir().mkpath(QFileInfo(marker).absolutePath());
    if (QFile::exists(marker)) {
        m_hasPendingCrash = true;
        // The log is read from the marker's own folder, before anything in this run can append to
        // it.
        QFile log(QFileInfo(marker).absolutePath() + QStringLiteral("/qml_debug.txt"));
        if (log.open(QIODevice::ReadOnly | QIODevice::Text)) {
            const QByteArray text = log.readAll();
            m_logTail = QString::fromUtf8(text.right(kCapturedLogBytes));
        }
    }
    QFile file(marker);
    // Truncate replaces the previous run's marker with this run's start line, which holds version,
    // build and ISO start time.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QStringLiteral("ZRW %1 (build %2) started %3\n")
                       .arg(QCoreApplication::applicationVersion(), appBuildNumber(),
                           QDateTime::currentDateTime().toString(Qt::ISODate))
                       .toUtf8());
    }
}

void CrashGuard::endSession()
{
    QFile::remove(sessionMarkerPath());
}

void CrashGuard::submitReport()
{
    const QString body = QStringLiteral("**Tarrowind closed unexpectedly.**\n\n")
        + QStringLiteral("- Version: %1\n- Build: %2\n- OS: %3\n- Kernel: %4\n- Arch: %5\n\n")
              .arg(QCoreApplication::applicationVersion(), appBuildNumber(), QSysInfo::prettyProductName(),
                  QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture())
        + QStringLiteral("**What were you doing when it crashed?**\n\n_(please describe)_\n\n")
        + crashLogBlock(m_logTail, kIssueLogChars);
    // Every value fully percent-encoded, so "&", "+", "#" and "=" in the log survive the trip.
    const auto encoded
        = [](const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    // The query is set in StrictMode because every value is already fully encoded.
    QUrl page = m_issuePage;
    page.setQuery(
        QStringLiteral("title=%1&labels=crash&body=%2").arg(encoded(crashReportTitle()), encoded(body)),
        QUrl::StrictMode);
    m_desktop->openUrl(page);
    // The tail stays, so a later report in this run still has the log.
    m_hasPendingCrash = false;
}
