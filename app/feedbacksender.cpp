/*
 * Builds a JSON report (title, body, label) from the user's text and posts it to the feedback
 * relay, ending in one `result` signal when the reply finishes. The body is the trimmed
 * description followed by version, build, OS and CPU architecture lines; only a crash report
 * appends the crash guard's log tail. Only a crash report that the relay accepted calls the crash
 * guard's dismiss.
 */
#include "feedbacksender.h"

#include "app/appbuild.h"
#include "app/crashguard.h"
#include "app/preferences.h"
#include "app/reporttext.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>

namespace {

// The character limit handed to crashLogBlock for the log tail of a crash report.
constexpr qsizetype kFeedbackLogChars = 4000;

} // namespace

FeedbackSender::FeedbackSender(Preferences &prefs, CrashGuard &crashGuard, QNetworkAccessManager &network,
    const ControllerServices &services, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_crashGuard(crashGuard)
    , m_network(network)
    , m_services(services)
{
}

void FeedbackSender::submit(const QString &description, bool isCrash)
{
    QString body = description.trimmed() + QStringLiteral("\n\n---\n")
        + QStringLiteral("- Version: %1\n- Build: %2\n- OS: %3\n- Arch: %4\n")
              .arg(QCoreApplication::applicationVersion(), appBuildNumber(), QSysInfo::prettyProductName(),
                  QSysInfo::currentCpuArchitecture());
    // Only a crash report carries the log; plain feedback never does.
    const QString logTail = m_crashGuard.logTail();
    if (isCrash && !logTail.isEmpty())
        body += QLatin1Char('\n') + crashLogBlock(logTail, kFeedbackLogChars);

    // An empty preference falls back to the services' relay; any other value is used as the URL as
    // it stands.
    const QString configured = m_prefs.value(Preferences::FeedbackEndpoint).toString();
    const QUrl endpoint = configured.isEmpty() ? m_services.feedbackRelay : QUrl(configured);

    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Tarrowind (ZRW)"));
    // A relay that never answers must not leave the form waiting for good: it counts as a failure.
    request.setTransferTimeout(m_services.feedbackTimeoutMs);
    const QJsonObject report { { QStringLiteral("title"), isCrash ? crashReportTitle() : feedbackTitle() },
        { QStringLiteral("body"), body },
        { QStringLiteral("labels"), isCrash ? QStringLiteral("crash") : QStringLiteral("feedback") } };
    QNetworkReply *reply = m_network.post(request, QJsonDocument(report).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [this, reply, isCrash] {
        // deleteLater only queues the deletion, so reading the reply below in this call is still
        // valid.
        reply->deleteLater();
        // Any error, the transfer timeout included, ends in a failure, and the crash guard is not
        // dismissed.
        if (reply->error() != QNetworkReply::NoError) {
            emit result(false,
                QStringLiteral("Couldn't send right now — please check your connection and try again."));
            return;
        }
        // A report that reached the relay settles the pending crash.
        if (isCrash)
            m_crashGuard.dismiss();
        emit result(true, QStringLiteral("Thanks! Your report was sent. 💙"));
    });
}
