#pragma once

#include <QString>

#include <QtGlobal>

// What the task list asks of the program that shows it. The list lives below the controller and
// never sees it; the controller implements this and hands itself to the list. Without a host the
// list stands alone: completed torrents show as not seeding, removals go straight to the engine and
// nothing is opened.
class TaskListHost
{
public:
    virtual ~TaskListHost() = default;

    // Completed torrents are kept from seeding by the user's setting.
    virtual bool seedingDisabled() const = 0;
    // Takes the task out of the engine, the store and the list; the finished file stays on disk.
    virtual void deleteListedTask(qint64 id) = 0;
    // Opens the file with its default application, or shows it selected in its folder.
    virtual void openTaskFile(const QString &path) = 0;
    virtual void showTaskInFolder(const QString &path) = 0;
};
