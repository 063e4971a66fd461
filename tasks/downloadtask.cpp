/*
 * Implements a task's derived views and the name rules that every download goes through. The
 * status label uses torrent or plain wording, and a completed torrent asks its parent owner
 * whether to show seeding. The human* formatters turn sizes, rates and seconds into short labels,
 * with a dash placeholder for unknown values. sanitizeFilename cleans any proposed name into one
 * path element within a UTF-8 byte limit. sanitizeServerFilename, namesSharingFiles and
 * numberedFilename build on it and on the shared side-file suffix list, so names avoid clashing
 * with a download's partial data and side file.
 */
#include "downloadtask.h"
#include "taskowner.h"

#include <QDir>
#include <QStringList>
#include <QTextBoundaryFinder>

DownloadTask::DownloadTask(QObject *parent)
    : QObject(parent)
    , createdAt(QDateTime::currentDateTime())
{
}

DownloadTask::~DownloadTask()
{
    // Segments are held as raw pointers in a plain list, so the task frees them itself.
    clearSegments();
}

void DownloadTask::clearSegments()
{
    // The list is cleared right after its pointers are deleted, so no freed pointer stays in it
    // and a second call deletes nothing.
    qDeleteAll(segments);
    segments.clear();
}

bool DownloadTask::isActiveStatus(int s)
{
    // Queued, Paused and the three end states count as inactive. The parameter is an int so that
    // raw stored status values can be checked.
    return s == Preparing || s == Downloading || s == Reconnecting || s == Resuming || s == Merging;
}

QString DownloadTask::fullPath() const
{
    // With no folder the bare name is returned; otherwise QDir joins the two, so "/tmp" and
    // "a.bin" give "/tmp/a.bin".
    if (savePath.isEmpty())
        return fileName;
    return QDir(savePath).filePath(fileName);
}

// Seeding is only reported when the task lives in an owner that says its program seeds.
static bool seedingAllowedFor(const QObject *task)
{
    // A task with no parent, or whose parent is not a TaskOwner, gets null here and so is never
    // shown as seeding.
    const auto *owner = dynamic_cast<const TaskOwner *>(task->parent());
    return owner && owner->reportsSeeding();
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
            // A stopped torrent with no bytes yet counts as imported: Paused with downloaded 0
            // gives "IMPORTED", and with 10 bytes gives "PAUSED".
            return downloaded == 0 ? QStringLiteral("IMPORTED") : QStringLiteral("PAUSED");
        case Completed:
            return seedingAllowedFor(this) ? QStringLiteral("SEEDING") : QStringLiteral("COMPLETED");
        default:
            return QStringLiteral("PAUSED");
        }
    }
    switch (status) {
    case Queued:
        return QStringLiteral("Queued");
    case Preparing:
        return QStringLiteral("Preparing");
    case Downloading:
        // For a video download, an error text set while it is still downloading replaces the
        // label.
        if (isVideoDownload && !errorText.isEmpty())
            return errorText;
        return QStringLiteral("Downloading");
    case Paused:
        return QStringLiteral("Paused");
    case Reconnecting:
        return QStringLiteral("Reconnecting");
    case Resuming:
        return QStringLiteral("Resuming");
    case Merging:
        return QStringLiteral("Merging");
    case Completed:
        return QStringLiteral("Completed");
    case Failed:
        return QStringLiteral("Failed");
    case Cancelled:
        return QStringLiteral("Cancelled");
    default:
        return QStringLiteral("Unknown");
    }
}

static const QString kDash = QStringLiteral("\u2014");

QString DownloadTask::humanSize(qint64 bytes)
{
    // A negative size means unknown and shows the dash.
    if (bytes < 0)
        return kDash;
    // The thresholds are powers of 1024: 1536 bytes gives "1.5 KB", and 3221225472 gives "3.00
    // GB".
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
    // The comparison is negated so that NaN, zero and negative rates all show the dash.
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
    // 125 seconds gives "2m 5s"; from one hour up the seconds are dropped, so 3725 gives "1h 2m".
    if (seconds < 3600)
        return QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1h %2m").arg(seconds / 3600).arg((seconds % 3600) / 60);
}

static const QStringList &reservedDeviceNames()
{
    // This is a function-local static built once on first use. Callers compare the upper-cased
    // base against it.
    static const QStringList kReserved = {
        QStringLiteral("CON"),
        QStringLiteral("PRN"),
        QStringLiteral("AUX"),
        QStringLiteral("NUL"),
        QStringLiteral("COM1"),
        QStringLiteral("COM2"),
        QStringLiteral("COM3"),
        QStringLiteral("COM4"),
        QStringLiteral("COM5"),
        QStringLiteral("COM6"),
        QStringLiteral("COM7"),
        QStringLiteral("COM8"),
        QStringLiteral("COM9"),
        QStringLiteral("LPT1"),
        QStringLiteral("LPT2"),
        QStringLiteral("LPT3"),
        QStringLiteral("LPT4"),
        QStringLiteral("LPT5"),
        QStringLiteral("LPT6"),
        QStringLiteral("LPT7"),
        QStringLiteral("LPT8"),
        QStringLiteral("LPT9"),
    };
    return kReserved;
}

namespace {

// At most this many UTF-8 bytes: Linux caps a name at 255, and a download adds ".part.meta" to
// its name for its side file.
constexpr qsizetype kMaxNameBytes = 240;
// A suffix this long (with its dot) or shorter is kept when a name is cut.
constexpr qsizetype kMaxKeptSuffix = 12;

const QLatin1String kSideFileSuffixes[] = { QLatin1String(".part.meta"), QLatin1String(".part") };

// Characters that change the order in which text is shown without showing themselves: with them
// "invoice\u202Etxt.exe" reads as "invoiceexe.txt".
bool isBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069);
}

QString withoutBidiControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is copied whole, so its low half is never tested alone; every listed
        // control is a single UTF-16 unit.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(text.at(++i));
        } else if (!isBidiControl(c.unicode())) {
            out.append(c);
        }
    }
    return out;
}

qsizetype utf8Size(QStringView text)
{
    // Measures by encoding, so each call allocates a byte array.
    return text.toUtf8().size();
}

// The longest start of `text` that takes at most `maxBytes` bytes in UTF-8 and ends between two
// characters as a reader sees them: never inside a surrogate pair, never before a combining mark.
QString leftUtf8(const QString &text, qsizetype maxBytes)
{
    // A text already within the budget is returned unchanged, without a boundary scan.
    if (utf8Size(text) <= maxBytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype bytes = 0;
    // toNextBoundary returns -1 after the last boundary, which ends the loop. Bytes add up one
    // grapheme at a time, and kept stays at the last boundary within budget; if the first grapheme
    // alone is too large, the result is empty.
    for (qsizetype pos = finder.toNextBoundary(); pos > 0; pos = finder.toNextBoundary()) {
        bytes += utf8Size(QStringView(text).mid(kept, pos - kept));
        if (bytes > maxBytes)
            break;
        kept = pos;
    }
    return text.left(kept);
}

void dropTrailingDotsAndBlanks(QString &name)
{
    // Dots and blanks are chopped one at a time from the end, so "report. . " becomes "report".
    while (!name.isEmpty() && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))))
        name.chop(1);
    name = name.trimmed();
}

// `stem` cut so that it and `tail` together take at most the name limit.
QString fitted(const QString &stem, const QString &tail)
{
    // The stem gets the limit minus the tail's bytes: with tail ".mp4" it may keep 236 bytes.
    return leftUtf8(stem, kMaxNameBytes - utf8Size(tail)) + tail;
}

} // namespace

// The one file-name filter: names from servers, browsers, torrents and the store all pass
// through here, so the result is safe as a single path element on every desktop system.
QString DownloadTask::sanitizeFilename(const QString &input)
{
    // Only the part after whichever separator appears last is kept, so "C:\dir/a.txt" gives
    // "a.txt"; lastIndexOf gives -1 when neither separator is present.
    const qsizetype sep = qMax(input.lastIndexOf(QLatin1Char('\\')), input.lastIndexOf(QLatin1Char('/')));
    QString name = withoutBidiControls(sep >= 0 ? input.mid(sep + 1) : input);

    static const QString kForbidden = QStringLiteral("\"*/:<>?\\|");
    for (QChar &c : name) {
        // Characters below 0x20 and the listed characters are replaced in place with '_', so the
        // length is unchanged.
        if (c.unicode() < 0x20 || kForbidden.contains(c))
            c = QLatin1Char('_');
    }

    name = name.trimmed();
    dropTrailingDotsAndBlanks(name);

    const qsizetype firstDot = name.indexOf(QLatin1Char('.'));
    // The base ends at the first dot, so "CON.tar.gz" is checked as "CON". A name starting with a
    // dot is compared whole.
    const QString base = firstDot >= 1 ? name.left(firstDot) : name;
    // The check ignores case through toUpper, so "con.log" becomes "_con.log".
    if (reservedDeviceNames().contains(base.toUpper()))
        name.prepend(QLatin1Char('_'));

    if (utf8Size(name) > kMaxNameBytes) {
        const qsizetype lastDot = name.lastIndexOf(QLatin1Char('.'));
        // The suffix is kept only if it starts after the first character and is at most 12 UTF-16
        // units long, dot included. ".mp4" qualifies, so the stem is cut to 236 bytes.
        if (lastDot >= 1 && name.size() - lastDot <= kMaxKeptSuffix) {
            name = fitted(name.left(lastDot), name.mid(lastDot));
        } else {
            // Otherwise the whole name is cut, and any dots or blanks the cut leaves at the end
            // are removed.
            name = leftUtf8(name, kMaxNameBytes);
            dropTrailingDotsAndBlanks(name);
        }
    }

    // Input such as "..." or "   " arrives here empty.
    if (name.isEmpty())
        return QStringLiteral("download.bin");
    // A name whose only dot is its first character gets a stem: ".mp4" becomes "video.mp4".
    if (name.lastIndexOf(QLatin1Char('.')) == 0)
        name.prepend(QStringLiteral("video"));
    return name;
}

QString DownloadTask::sanitizeServerFilename(const QString &input)
{
    QString name = sanitizeFilename(input);
    // The loop repeats until no suffix matches, since stripping one can expose another:
    // "a.part.part" becomes "a.part" and then "a". Each result is sanitised again, so ".part"
    // becomes "video.part" and then "video".
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const QLatin1String suffix : kSideFileSuffixes) {
            // The match ignores case, so "A.PART" also loses its suffix.
            if (name.endsWith(suffix, Qt::CaseInsensitive)) {
                name = sanitizeFilename(name.chopped(suffix.size()));
                stripped = true;
                break;
            }
        }
    }
    return name;
}

QStringList DownloadTask::namesSharingFiles(const QString &fileName)
{
    QStringList names { fileName };
    for (const QLatin1String suffix : kSideFileSuffixes) {
        names << fileName + suffix;
        // The size check stops a name that equals a suffix from yielding an empty name, and this
        // match is case-sensitive. "a.bin.part" gives itself, "a.bin.part.part.meta",
        // "a.bin.part.part" and "a.bin".
        if (fileName.size() > suffix.size() && fileName.endsWith(suffix))
            names << fileName.chopped(suffix.size());
    }
    return names;
}

QString DownloadTask::numberedFilename(const QString &fileName, qint64 n)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString number = QStringLiteral(" (%1)").arg(n);
    // Only the text after the last dot moves behind the number: "song.tar.gz" with 2 gives
    // "song.tar (2).gz", and "README" with 3 gives "README (3)".
    const QString tail = dot >= 0 ? number + fileName.mid(dot) : number;
    // A suffix too long to stay whole beside the number is numbered as part of the base.
    if (utf8Size(tail) > kMaxNameBytes)
        return fitted(fileName, number);
    // "song.mp3" with 2 gives "song (2).mp3". The stem is cut only when stem and tail together
    // exceed 240 bytes.
    return fitted(dot >= 0 ? fileName.left(dot) : fileName, tail);
}
