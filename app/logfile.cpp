#include "logfile.h"

#include "platform/fileops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {

const char *levelWord(QtMsgType type)
{
    switch (type) {
    case QtInfoMsg:
        return "INFO";
    case QtWarningMsg:
        return "WARN";
    case QtCriticalMsg:
        return "CRIT";
    case QtFatalMsg:
        return "FATAL";
    case QtDebugMsg:
        break;
    }
    return nullptr;
}

// Serialises the writers of every thread, from the size check to the closing of the file.
QMutex g_logMutex;

// A message raised while this thread is writing one (by Qt itself, deep inside a file call)
// would wait for the mutex this thread holds; it is dropped instead.
thread_local bool t_writing = false;

struct WritingGuard
{
    WritingGuard() { t_writing = true; }
    ~WritingGuard() { t_writing = false; }
    WritingGuard(const WritingGuard &) = delete;
    WritingGuard &operator=(const WritingGuard &) = delete;
};

} // namespace

QByteArray formatLogLine(QtMsgType type, const QDateTime &time, const QString &message)
{
    const char *level = levelWord(type);
    if (!level)
        return {};
    // The C locale keeps Latin digits in the time stamp whatever the user's language.
    const QString stamp = QLocale::c().toString(time, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return stamp.toUtf8() + " [" + level + "] " + message.toUtf8() + '\n';
}

void myMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Q_UNUSED(context);
    if (type == QtDebugMsg || t_writing)
        return;
    WritingGuard guard;
    QMutexLocker lock(&g_logMutex);

    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return;
    const QString path = dir + QStringLiteral("/qml_debug.txt");
    const QFileInfo current(path);
    if (current.exists() && current.size() > kLogRotateAboveBytes) {
        // One atomic replace of the old generation; when it fails the file keeps growing and
        // the next message tries again.
        qv::platform::replaceFile(path, path + QStringLiteral(".1"));
    }

    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    file.write(formatLogLine(type, QDateTime::currentDateTime(), message));
}
