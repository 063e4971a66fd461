/*
 * Builds the texts shared by crash reports and feedback: both titles come from one format of kind,
 * application version and build number, and the log block wraps the log's tail in a collapsible
 * fenced section.
 */
#include "reporttext.h"

#include "app/appbuild.h"

#include <QCoreApplication>

namespace {

QString titled(const char *kind)
{
    return QStringLiteral("%1 — ZRW %2 (build %3)")
        .arg(QString::fromUtf8(kind), QCoreApplication::applicationVersion(), appBuildNumber());
}

} // namespace

QString crashReportTitle()
{
    return titled("Crash report");
}

QString feedbackTitle()
{
    return titled("Feedback");
}

QString crashLogBlock(const QString &log, qsizetype maxChars)
{
    if (log.isEmpty())
        return {};
    const QString fence = QStringLiteral("```");
    // right() keeps the tail, or the whole log when maxChars exceeds its length.
    return QStringLiteral("<details><summary>Last log</summary>\n\n") + fence + QLatin1Char('\n')
        + log.right(maxChars) + QLatin1Char('\n') + fence + QStringLiteral("\n</details>\n");
}
