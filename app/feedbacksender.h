#pragma once

#include "app/controllerservices.h"

#include <QObject>
#include <QString>

class CrashGuard;
class Preferences;
class QNetworkAccessManager;

// Sends a short note from the user to the program's maker through the feedback relay: plain
// feedback, or a crash report that carries the end of the log the crash guard kept. Each
// submission ends in exactly one result. Lives on the GUI thread.
class FeedbackSender : public QObject
{
    Q_OBJECT

public:
    FeedbackSender(Preferences &prefs, CrashGuard &crashGuard, QNetworkAccessManager &network,
        const ControllerServices &services, QObject *parent = nullptr);

    void submit(const QString &description, bool isCrash);

signals:
    void result(bool success, const QString &message);

private:
    Preferences &m_prefs;
    CrashGuard &m_crashGuard;
    QNetworkAccessManager &m_network;
    const ControllerServices m_services;
};
