#pragma once

#include <QObject>
#include <QString>

// Registers the program with the desktop and the browsers: the "quorvane" link scheme, the
// .torrent association and the native-messaging host manifests. The registrations arrive with
// the browser integration; until then nothing is written.
class RegistryIntegration : public QObject
{
    Q_OBJECT
public:
    explicit RegistryIntegration(QObject *parent = nullptr);

    // Registers the link scheme and the native-messaging hosts for `extensionId` (empty: the
    // store extension). False while nothing could be registered.
    bool installIntegration(const QString &extensionId);

    // Browsers install extensions themselves on this desktop: nothing to do.
    bool installBrowserExtension(bool silent);

    // The program runs with administrator rights.
    bool isCurrentProcessAdmin() const;
};
