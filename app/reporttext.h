#pragma once

#include <QString>

// Texts shared by the crash report page and the feedback relay.

// "Crash report — ZRW <version> (build <build>)", or the feedback title.
QString crashReportTitle();
QString feedbackTitle();

// The collapsible "Last log" block with the last `maxChars` characters of `log`; empty when the
// log is empty.
QString crashLogBlock(const QString &log, qsizetype maxChars);
