#include "registryintegration.h"

#include "platform/elevation.h"

RegistryIntegration::RegistryIntegration(QObject *parent)
    : QObject(parent)
{
}

bool RegistryIntegration::installIntegration(const QString &extensionId)
{
    Q_UNUSED(extensionId);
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
