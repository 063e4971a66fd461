#include "downloadtask.h"

#include <QDir>
#include <QStringList>

DownloadTask::DownloadTask(QObject *parent)
    : QObject(parent)
    , createdAt(QDateTime::currentDateTime())
{
}

DownloadTask::~DownloadTask()
{
    clearSegments();
}

void DownloadTask::clearSegments()
{
    qDeleteAll(segments);
    segments.clear();
}

bool DownloadTask::isActiveStatus(int s)
{
    return s == Preparing || s == Downloading || s == Reconnecting || s == Resuming || s == Merging;
}

QString DownloadTask::fullPath() const
{
    if (savePath.isEmpty())
        return fileName;
    return QDir(savePath).filePath(fileName);
}

// Seeding is only reported when the task lives in the engine under the controller and the
// user has not switched seeding off. The controller is reached through its meta-object so
// the task record does not depend on the application layer.
static bool seedingAllowedFor(const QObject *task)
{
    const QObject *engine = task->parent();
    if (!engine || !engine->inherits("DownloadEngine"))
        return false;
    const QObject *controller = engine->parent();
    if (!controller || !controller->inherits("AppController"))
        return false;
    const QVariant disabled = controller->property("disableSeeding");
    return disabled.isValid() && !disabled.toBool();
}

QString DownloadTask::statusString() const
{
    if (isTorrent) {
        switch (status) {
        case Queued:
        case Preparing:
        case Reconnecting:
        case Resuming:
        case Merging:
            return QStringLiteral("READY");
        case Downloading:
            return QStringLiteral("DOWNLOADING");
        case Paused:
        case Failed:
        case Cancelled:
            return downloaded == 0 ? QStringLiteral("IMPORTED") : QStringLiteral("PAUSED");
        case Completed:
            return seedingAllowedFor(this) ? QStringLiteral("SEEDING") : QStringLiteral("COMPLETED");
        default:
            return QStringLiteral("PAUSED");
        }
    }
    switch (status) {
    case Queued: return QStringLiteral("Queued");
    case Preparing: return QStringLiteral("Preparing");
    case Downloading:
        if (isVideoDownload && !errorText.isEmpty())
            return errorText;
        return QStringLiteral("Downloading");
    case Paused: return QStringLiteral("Paused");
    case Reconnecting: return QStringLiteral("Reconnecting");
    case Resuming: return QStringLiteral("Resuming");
    case Merging: return QStringLiteral("Merging");
    case Completed: return QStringLiteral("Completed");
    case Failed: return QStringLiteral("Failed");
    case Cancelled: return QStringLiteral("Cancelled");
    default: return QStringLiteral("Unknown");
    }
}

static const QString kDash = QStringLiteral("\u2014");

QString DownloadTask::humanSize(qint64 bytes)
{
    if (bytes < 0)
        return kDash;
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    if (bytes < 1073741824)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / 1073741824.0, 0, 'f', 2);
}

QString DownloadTask::humanSpeed(double rate)
{
    if (!(rate > 0))
        return kDash;
    if (rate < 1024)
        return QStringLiteral("%1 B/s").arg(rate, 0, 'f', 0);
    if (rate < 1048576)
        return QStringLiteral("%1 KB/s").arg(rate / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB/s").arg(rate / 1048576.0, 0, 'f', 2);
}

QString DownloadTask::humanEta(qint64 seconds)
{
    if (seconds < 0)
        return kDash;
    if (seconds < 60)
        return QStringLiteral("%1s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1h %2m").arg(seconds / 3600).arg((seconds % 3600) / 60);
}

static const QStringList &reservedDeviceNames()
{
    static const QStringList kReserved = {
        QStringLiteral("CON"),  QStringLiteral("PRN"),  QStringLiteral("AUX"),  QStringLiteral("NUL"),
        QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4"),
        QStringLiteral("COM5"), QStringLiteral("COM6"), QStringLiteral("COM7"), QStringLiteral("COM8"),
        QStringLiteral("COM9"), QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("LPT3"),
        QStringLiteral("LPT4"), QStringLiteral("LPT5"), QStringLiteral("LPT6"), QStringLiteral("LPT7"),
        QStringLiteral("LPT8"), QStringLiteral("LPT9"),
    };
    return kReserved;
}

// The one file-name filter: names from servers, browsers, torrents and the store all pass
// through here, so the result is safe as a single path element on every desktop system.
QString DownloadTask::sanitizeFilename(const QString &input)
{
    const qsizetype sep = qMax(input.lastIndexOf(QLatin1Char('\\')), input.lastIndexOf(QLatin1Char('/')));
    QString name = sep >= 0 ? input.mid(sep + 1) : input;

    static const QString kForbidden = QStringLiteral("\"*/:<>?\\|");
    for (QChar &c : name) {
        if (c.unicode() < 0x20 || kForbidden.contains(c))
            c = QLatin1Char('_');
    }

    name = name.trimmed();
    while (!name.isEmpty() && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))))
        name.chop(1);
    name = name.trimmed();

    const qsizetype firstDot = name.indexOf(QLatin1Char('.'));
    const QString base = firstDot >= 1 ? name.left(firstDot) : name;
    if (reservedDeviceNames().contains(base.toUpper()))
        name.prepend(QLatin1Char('_'));

    constexpr qsizetype kMaxLength = 200;
    if (name.size() > kMaxLength) {
        const qsizetype lastDot = name.lastIndexOf(QLatin1Char('.'));
        if (lastDot >= 1 && name.size() - lastDot <= 12) {
            const QString ext = name.mid(lastDot);
            name = name.left(kMaxLength - ext.size()) + ext;
        } else {
            name = name.left(kMaxLength);
        }
    }

    if (name.isEmpty())
        return QStringLiteral("download.bin");
    if (name.lastIndexOf(QLatin1Char('.')) == 0)
        name.prepend(QStringLiteral("video"));
    return name;
}
