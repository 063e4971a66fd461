/*
 * Finds series among the rows that loadActiveQueue(-1) returns and gives each series a folder, in
 * the store and on the matching live tasks. detectAndApply is spaced by the injected clock. It
 * skips rows already in a folder and takes a title from each remaining file name with seriesTitle.
 * It then groups the rows by that exact title. Each group of two or more gets the title as its
 * playlist name and seriesId of the title as its playlist id.
 */
#include "seriesgrouping.h"

#include "queueengine.h"

#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QMap>
#include <QRegularExpression>
#include <QVariantMap>

namespace {

// A detection pass at most this often: the queue page refreshes several times a second.
constexpr qint64 kScanSpacingSeconds = 4;
// Shorter titles ("A", "-") say nothing about a series.
constexpr int kShortestTitle = 2;

} // namespace

SeriesGrouping::SeriesGrouping(QueueEngine &engine, Database *database, std::function<QDateTime()> clock)
    : m_engine(engine)
    , m_database(database)
    , m_clock(std::move(clock))
{
}

QString SeriesGrouping::seriesTitle(const QString &fileName)
{
    // Tried first: a keyword (part, episode, ep, lesson, tutorial) that starts a word, then an
    // optional '#' and digits; the lazy group keeps the text before it. "Cooking Basics Part 2"
    // gives "Cooking Basics", and "Step 3" gives nothing, since no word starts at its "ep".
    static const QRegularExpression reSuffix1(
        QStringLiteral("^(.*?)\\s*\\b(part|episode|ep|lesson|tutorial)\\s*#?\\s*\\d+.*$"),
        QRegularExpression::CaseInsensitiveOption);
    // The fallback takes a bare '#' and a number after whitespace, so "Show #4" gives "Show".
    static const QRegularExpression reSuffix2(
        QStringLiteral("^(.*?)\\s+#\\s*\\d+.*$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression trailingJunk(QStringLiteral("[\\s\\-_\\.]+$"));

    // Only the last extension is cut, and none when the dot is the first character.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    QString title;
    const QRegularExpressionMatch first = reSuffix1.match(base);
    if (first.hasMatch()) {
        title = first.captured(1).trimmed();
    } else {
        const QRegularExpressionMatch second = reSuffix2.match(base);
        if (second.hasMatch())
            title = second.captured(1).trimmed();
    }
    // Separators left at the end are removed: "Show - Part 3" captures "Show -" and ends as
    // "Show".
    title.remove(trailingJunk);
    return title.size() >= kShortestTitle ? title : QString();
}

QString SeriesGrouping::seriesId(const QString &title)
{
    // Letters outside a-z after lowering, accented ones included, also become '_': "Cooking
    // Basics" gives "series_cooking_basics".
    QString key = title.toLower();
    key.replace(QRegularExpression(QStringLiteral("[^a-z0-9]")), QStringLiteral("_"));
    return QStringLiteral("series_") + key;
}

void SeriesGrouping::detectAndApply()
{
    const QDateTime now = m_clock();
    // secsTo counts whole seconds, so a call is skipped while 4 or fewer have passed since the
    // last scan; the first call always scans.
    if (m_lastScan.isValid() && m_lastScan.secsTo(now) <= kScanSpacingSeconds)
        return;
    // The time is stamped before the store check, so calls without a store are spaced the same
    // way.
    m_lastScan = now;
    if (!m_database)
        return;

    // Groups are keyed by the exact trimmed title, so case matters here, unlike in seriesId.
    QMap<QString, QList<qint64>> groups;
    const QVariantList rows = m_database->loadActiveQueue(-1);
    for (const QVariant &value : rows) {
        const QVariantMap row = value.toMap();
        // Rows already in a folder, earlier series included, are left alone.
        if (!row.value(QStringLiteral("playlistName")).toString().isEmpty())
            continue;
        const QString title = seriesTitle(row.value(QStringLiteral("name")).toString());
        if (!title.isEmpty())
            groups[title].append(row.value(QStringLiteral("id")).toLongLong());
    }
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        // A title matched by a single row is not a series.
        if (it.value().size() < 2)
            continue;
        const QString id = seriesId(it.key());
        // The store is updated for the whole group at once; live tasks then get the same name and
        // id, so they agree with their rows.
        m_database->updateTaskPlaylistGroup(it.value(), id, it.key());
        for (qint64 taskId : it.value()) {
            if (DownloadTask *task = m_engine.task(taskId)) {
                task->playlistName = it.key();
                task->playlistId = id;
            }
        }
    }
}
