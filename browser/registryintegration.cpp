/*
 * Keeps the integration entry points callable while registering nothing. installIntegration only
 * logs and returns false, installBrowserExtension returns true, and the administrator check is
 * left to the platform layer.
 */
#include "registryintegration.h"

#include "platform/elevation.h"

#include <QDebug>

RegistryIntegration::RegistryIntegration(QObject *parent)
    : QObject(parent)
{
}

// PLACEHOLDER(browser): registering the link scheme and the native-messaging host manifests.
bool RegistryIntegration::installIntegration(const QString &extensionId)
{
    qInfo().noquote() << "[RegistryIntegration] nothing registered for extension"
                      << (extensionId.isEmpty() ? QStringLiteral("(store)") : extensionId)
                      << "- the browser integration is not in this build";
    return false;
}

bool RegistryIntegration::installBrowserExtension(bool silent)
{
    Q_UNUSED(silent);
    return true;
}

bool RegistryIntegration::isCurrentProcessAdmin() const
{
    return qv::platform::runningElevated();
}
