#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The log of the program: every Qt message except debug messages becomes one line of
// "qml_debug.txt" in the application-data folder, which is moved to "qml_debug.txt.1" once it
// has grown above 5242880 bytes (one old generation is kept).
//
// The process-wide message handler. Safe to enter from any thread: one writer at a time, so
// lines and the rotation never interleave. Nothing goes to a console.
void myMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// One log line as the handler writes it, line feed included: the local time as
// "yyyy-MM-dd hh:mm:ss", the level word in square brackets and the message, in UTF-8.
// Empty for debug messages, which are not logged.
QByteArray formatLogLine(QtMsgType type, const QDateTime &time, const QString &message);

// Size above which the log file is rotated before the next line is written.
inline constexpr qint64 kLogRotateAboveBytes = 5242880;
