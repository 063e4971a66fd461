#pragma once

#include <QObject>
#include <QString>

#include <functional>

class Database;
class DownloadEngine;
class DownloadTask;
class QUrl;

// A fresh link for a download whose link has expired. The wait marks one task (0: none) and
// opens its web page in the browser; the next link that reaches the program is handed over to
// that task. A link pasted by the user is applied without ending the wait. Either way the task
// is paused, given the link and resumed.
class LinkRefresh : public QObject
{
    Q_OBJECT

public:
    // `openPage` opens a web page with the desktop's default browser.
    LinkRefresh(Database &store, DownloadEngine &engine, std::function<bool(const QUrl &)> openPage,
        QObject *parent = nullptr);

    // The task that waits for a fresh link (0: none).
    qint64 waitingTaskId() const { return m_waitingTaskId; }
    void setWaitingTaskId(qint64 id);

    // Pauses a transferring task, marks it as waiting and opens the page its link came from.
    void startWaiting(qint64 taskId);
    void cancelWaiting();
    // A link the user pasted: the task's cookie and headers stay when it is of the same site.
    void refreshTaskUrl(qint64 taskId, const QString &newUrl);
    // The link that ended a wait, with the cookies and headers that came with it (empty: the
    // task keeps its own where the site is the same); the user is told it was applied.
    void handOver(qint64 taskId, const QString &url, const QString &cookies, const QString &headersJson);

signals:
    void waitingTaskIdChanged(qlonglong id);
    void tasksChanged();
    // A notice for the window only.
    void notificationRequested(const QString &title, const QString &message);

private:
    // Pauses a transferring task, gives it `url` (and the cookies and headers when given),
    // stores it as Paused and resumes it.
    void restartWithUrl(
        DownloadTask *task, const QString &url, const QString &cookies, const QString &headersJson);

    Database &store;
    DownloadEngine &engine;
    std::function<bool(const QUrl &)> openPage;
    qint64 m_waitingTaskId = 0;
};
