// What the window knows about the browser extensions. Recognising the extensions that talk to
// the local server and finding them in the browsers' profile folders arrive with the browser
// integration; until then no extension counts as installed, so the window keeps offering it.

#include "app/appcontroller.h"
#include "app/preferences.h"

bool AppController::storeInstalledPromptDismissed() const
{
    return preferences->value(Preferences::StoreInstalledPromptDismissed).toBool();
}

void AppController::setStoreInstalledPromptDismissed(bool dismissed)
{
    preferences->set(Preferences::StoreInstalledPromptDismissed, dismissed);
}

bool AppController::isExtensionInstalledOnDisk() const
{
    return m_storeExtensionInstalled;
}

bool AppController::isLegacyExtensionInstalledOnDisk() const
{
    return m_unpackedExtensionInstalled;
}

// PLACEHOLDER(browser): finding the extensions in the browsers' profile folders.
void AppController::refreshExtensionStatus()
{
    qInfo()
        << "[AppController] browser extensions are not looked for in this build; none counts as installed";
    m_storeExtensionInstalled = false;
    m_unpackedExtensionInstalled = false;
    emit storeExtensionInstalledChanged();
    emit unpackedExtensionInstalledChanged();
    emit isExtensionInstalledOnDiskChanged();
    emit isLegacyExtensionInstalledOnDiskChanged();
}

// There is no such browser on this platform: nothing to refresh or open.
void AppController::refreshSafariExtensionState() { }

void AppController::openSafariExtensionSettings() { }

// PLACEHOLDER(browser): the folder of the unpacked extension that ships with the program.
QString AppController::extensionFolderPath() const
{
    qInfo() << "[AppController] no unpacked browser extension ships with this build";
    return QString();
}

// PLACEHOLDER(browser): showing that folder to the user.
void AppController::openExtensionFolder()
{
    qInfo() << "[AppController] no unpacked browser extension ships with this build; no folder opened";
}
