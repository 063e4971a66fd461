#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace qv::platform {
class DesktopServices;
}

// Tells at start whether the previous run ended without passing through a clean exit, and then
// keeps the end of its log for a report. Every run writes the session marker when it starts and
// every clean exit removes it, so a marker found at start means the last run crashed or was
// killed. Lives on the GUI thread.
class CrashGuard : public QObject
{
    Q_OBJECT

public:
    // `issuePage` is the new-issue page a crash report opens in the browser.
    CrashGuard(qv::platform::DesktopServices &desktop, const QUrl &issuePage, QObject *parent = nullptr);

    // Once per run, before the window loads: detects an unclean end of the previous run and
    // writes this run's marker.
    void start();
    // A clean end of this run: removes the marker.
    void endSession();

    // The previous run ended uncleanly and no report or dismissal has happened in this run.
    bool hasPendingCrash() const { return m_hasPendingCrash; }
    // The end of the log as the previous, unclean run left it; empty when that run ended cleanly.
    QString logTail() const { return m_logTail; }
    // The user declined a report, or one was sent: the tail stays for a later report.
    void dismiss() { m_hasPendingCrash = false; }
    // Opens the new-issue page prefilled with the report and the end of the log.
    void submitReport();

    // The desktop layer was replaced (tests install a recording one).
    void setDesktopServices(qv::platform::DesktopServices &desktop) { m_desktop = &desktop; }

private:
    qv::platform::DesktopServices *m_desktop;
    const QUrl m_issuePage;
    bool m_hasPendingCrash = false;
    QString m_logTail;
};
