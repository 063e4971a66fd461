// What the window knows about the browser extensions. Recognising the extensions that talk to
// the local server and finding them in the browsers' profile folders arrive with the browser
// integration; until then no extension counts as installed, so the window keeps offering it.

#include "app/appcontroller.h"

#include <QSettings>

namespace {

const QString kPromptDismissedKey = QStringLiteral("extension/storeInstalledPromptDismissed");

} // namespace

bool AppController::storeInstalledPromptDismissed() const
{
    return QSettings().value(kPromptDismissedKey, false).toBool();
}

void AppController::setStoreInstalledPromptDismissed(bool dismissed)
{
    updatePreference("extension/storeInstalledPromptDismissed", dismissed, storeInstalledPromptDismissed(),
        &AppController::storeInstalledPromptDismissedChanged);
}

bool AppController::isExtensionInstalledOnDisk() const
{
    return m_storeExtensionInstalled;
}

bool AppController::isLegacyExtensionInstalledOnDisk() const
{
    return m_unpackedExtensionInstalled;
}

void AppController::refreshExtensionStatus()
{
    m_storeExtensionInstalled = false;
    m_unpackedExtensionInstalled = false;
    emit storeExtensionInstalledChanged();
    emit unpackedExtensionInstalledChanged();
    emit isExtensionInstalledOnDiskChanged();
    emit isLegacyExtensionInstalledOnDiskChanged();
}

void AppController::refreshSafariExtensionState() { }

void AppController::openSafariExtensionSettings() { }

QString AppController::extensionFolderPath() const
{
    qInfo() << "[AppController] no unpacked browser extension ships with this build";
    return QString();
}

void AppController::openExtensionFolder()
{
    qInfo() << "[AppController] no unpacked browser extension ships with this build; no folder opened";
}
