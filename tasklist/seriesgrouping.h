#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class Database;
class QueueEngine;

// Groups unfinished queue tasks without a folder whose files are named like parts of one series
// ("Cooking Basics Part 2.mp4", "Show #4.mkv") into a folder named after the series, with the
// playlist id "series_" and a key. The views ask on every refresh; a pass runs at most once in
// five seconds of the clock.
class SeriesGrouping
{
public:
    SeriesGrouping(QueueEngine &engine, Database *database, std::function<QDateTime()> clock);

    void detectAndApply();

    // The series title a file name announces; empty when it names no part of a series.
    static QString seriesTitle(const QString &fileName);
    // "series_" and the title lower-cased, every character outside a-z and 0-9 made '_'.
    static QString seriesId(const QString &title);

private:
    QueueEngine &m_engine;
    Database *m_database;
    std::function<QDateTime()> m_clock;
    QDateTime m_lastScan;
};
