#pragma once

#include <QString>
#include <QVariantList>

class Database;
class QueueEngine;

// What the queue page shows, as lists of maps for the window: live values from the engine, the
// rest from one query of the store each. Nothing here changes a task.
namespace QueuePage {

// Every unfinished queue task in queue order (live progress where the engine holds it), then the
// finished queue tasks, newest first, at most `limit` of them (below 1: all).
QVariantList queuedDownloads(const QueueEngine &engine, Database *database, int limit);
// Per playlist id of the live tasks: its counts and progress, the oldest playlist first.
QVariantList playlistsProgress(const QueueEngine &engine);
// The live tasks of one queue: unfinished first, each part in queue order, then id order.
QVariantList queueTasks(const QueueEngine &engine, int queueId);
// The English status text the queue page compares; unknown codes read "Paused".
QString statusText(int statusCode);

} // namespace QueuePage
