/*
 * Sends a user's feedback or crash report to a relay as a single JSON post and reports the outcome
 * to the window through feedbackResult. The body is the trimmed description followed by version,
 * build, OS and architecture lines, and crash reports also carry a capped tail of the crash log. A
 * crash report that is sent successfully clears the pending-crash flag.
 */
#include "appcontroller.h"

#include "app/reporttext.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSysInfo>

namespace {

// The character cap passed to crashLogBlock for the log tail that goes into a crash report.
constexpr qsizetype kFeedbackLogChars = 4000;

} // namespace

void AppController::submitFeedback(const QString &description, bool isCrash)
{
    QString body = description.trimmed() + QStringLiteral("\n\n---\n")
        + QStringLiteral("- Version: %1\n- Build: %2\n- OS: %3\n- Arch: %4\n")
              .arg(QCoreApplication::applicationVersion(), appBuild(), QSysInfo::prettyProductName(),
                  QSysInfo::currentCpuArchitecture());
    // Only a crash report carries the log; plain feedback never does.
    if (isCrash && !m_crashLogTail.isEmpty())
        body += QLatin1Char('\n') + crashLogBlock(m_crashLogTail, kFeedbackLogChars);

    // An endpoint stored in the settings under feedback/endpoint overrides the built-in relay; an
    // empty or missing value keeps the relay.
    const QString configured = QSettings().value(QStringLiteral("feedback/endpoint")).toString();
    const QUrl endpoint = configured.isEmpty() ? services.feedbackRelay : QUrl(configured);

    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Tarrowind (ZRW)"));
    // A relay that never answers must not leave the form waiting for good: it counts as a failure.
    request.setTransferTimeout(services.feedbackTimeoutMs);
    const QJsonObject report { { QStringLiteral("title"), isCrash ? crashReportTitle() : feedbackTitle() },
        { QStringLiteral("body"), body },
        { QStringLiteral("labels"), isCrash ? QStringLiteral("crash") : QStringLiteral("feedback") } };
    QNetworkReply *reply
        = networkManager->post(request, QJsonDocument(report).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [this, reply, isCrash] {
        // Deletion is only scheduled because the reply is still read below and is the sender of
        // this very signal.
        reply->deleteLater();
        // Any network error, the transfer timeout included, yields the failure message and leaves
        // a pending crash flagged, so the user can send it again.
        if (reply->error() != QNetworkReply::NoError) {
            emit feedbackResult(false,
                QStringLiteral("Couldn't send right now — please check your connection and try again."));
            return;
        }
        if (isCrash)
            m_hasPendingCrash = false;
        emit feedbackResult(true, QStringLiteral("Thanks! Your report was sent. 💙"));
    });
}
