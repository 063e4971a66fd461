// What the program does while the browser integration is missing: no extension counts as
// installed, there is no extension folder to show, and nothing is registered with the desktop.
// These are the promises of the members that wait for the browser integration; its own work
// replaces this file.

#include "testenv.h"

#include "app/appcontroller.h"
#include "browser/registryintegration.h"
#include "controllerfixture.h"

#include <QSignalSpy>

using namespace qv::test;

class TestPlaceholdersBrowser : public QObject
{
    Q_OBJECT

private slots:
    void noExtensionIsFound()
    {
        auto app = headlessController();
        QVERIFY(!app->isExtensionInstalledOnDisk());
        QSignalSpy store(app.get(), &AppController::storeExtensionInstalledChanged);
        QSignalSpy unpacked(app.get(), &AppController::unpackedExtensionInstalledChanged);
        QSignalSpy onDisk(app.get(), &AppController::isExtensionInstalledOnDiskChanged);
        QSignalSpy legacy(app.get(), &AppController::isLegacyExtensionInstalledOnDiskChanged);
        QVERIFY(QMetaObject::invokeMethod(app.get(), "refreshExtensionStatus"));
        QCOMPARE(store.size() + unpacked.size() + onDisk.size() + legacy.size(), 4);
        QCOMPARE(app->property("storeExtensionInstalled").toBool(), false);
        QCOMPARE(app->property("unpackedExtensionInstalled").toBool(), false);
        QCOMPARE(app->property("isExtensionInstalledOnDisk").toBool(), false);
        QCOMPARE(app->property("isLegacyExtensionInstalledOnDisk").toBool(), false);

        QVERIFY(app->extensionFolderPath().isEmpty());
        app->openExtensionFolder(); // nothing to open, and nothing fails
    }

    void nothingIsRegistered()
    {
        RegistryIntegration registry;
        QCOMPARE(registry.installIntegration(QString()), false);
        QCOMPARE(registry.installIntegration(QStringLiteral("some-extension-id")), false);
    }
};

QV_TEST_GUI_MAIN(TestPlaceholdersBrowser)
#include "tst_placeholders_browser.moc"
