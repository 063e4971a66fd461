/*
 * Drives one download end to end the way the window does, with a real headless controller, a QML
 * engine, the theme and the test server on loopback. An inline component wraps MainEvents around a
 * small window object whose openProgressWindow records each id it is asked to open. The test then
 * fills in the Add Download dialog that openAddDialog creates and calls its start. It checks that
 * the model gained the task, that a progress window was opened for its id, and that the file
 * completes with the server's bytes. Last, it checks that the dialog went away and that QML
 * reported no warnings.
 */
#include "testenv.h"

#include "app/appcontroller.h"
#include "browser/clipboardmonitor.h"
#include "controllerfixture.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/downloadtask.h"
#include "testhttpserver.h"
#include "ui/thememanager.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>

#include <memory>

// A download added the way a user adds one: through the window's event handler and its Add
// Download window, with the real controller, against the loopback test server.
using qv::test::TestHttpServer;

class TestEventsAddDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

    void addedThroughTheWindowDownloadsToTheEnd()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        ThemeManager theme;
        std::unique_ptr<AppController> app = qv::test::headlessController();
        QQmlEngine engine;
        QStringList warnings;
        // Connected before the component is created, so load-time errors are caught too; the list
        // is only checked at the very end, so a warning raised anywhere in the flow fails the
        // test.
        connect(&engine, &QQmlEngine::warnings, this, [&warnings](const QList<QQmlError> &list) {
            for (const QQmlError &error : list)
                warnings << error.toString();
        });
        // Context properties are set before create(), so the handler and dialog bindings see these
        // objects when they are first evaluated.
        QQmlContext *context = engine.rootContext();
        context->setContextProperty(QStringLiteral("Theme"), &theme);
        context->setContextProperty(QStringLiteral("App"), app.get());
        context->setContextProperty(QStringLiteral("TaskModel"), app->taskModel);
        context->setContextProperty(QStringLiteral("Clipboard"), app->clipboardMonitor);

        // The handler with a stand-in main window that notes which progress windows it opens.
        QQmlComponent component(&engine);
        // openProgressWindow assigns a new array through concat instead of pushing onto the old
        // one, so `opened` is really reassigned and root->property("opened") reads the updated
        // list.
        component.setData("import QtQuick\n"
                          "import \"qrc:/qml\"\n"
                          "Item {\n"
                          "  property alias events: events\n"
                          "  property var opened: []\n"
                          "  QtObject {\n"
                          "    id: stand\n"
                          "    property int currentPage: 0\n"
                          "    property var _progressWindows: ({})\n"
                          "    function openProgressWindow(id) { opened = opened.concat([id]) }\n"
                          "  }\n"
                          "  MainEvents { id: events; window: stand }\n"
                          "}\n",
            QUrl(QStringLiteral("qrc:/qml/AddDownloadHarness.qml")));
        // Declared after the QQmlEngine, so it is destroyed first; objects built by an engine must
        // not outlive it.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *events = root->property("events").value<QObject *>();
        QVERIFY(events);

        QVERIFY(QMetaObject::invokeMethod(events, "openAddDialog"));
        // openAddDialog is expected to have added exactly one dialog object to the handler's
        // `_addDialogs` list by the time it returns.
        const QVariantList dialogs = events->property("_addDialogs").toList();
        QCOMPARE(dialogs.size(), 1);
        auto *dialog = dialogs.first().value<QObject *>();
        QVERIFY(dialog);

        // What the user types: the link (the window suggests its name) and the folder.
        const QString link = server.url(QStringLiteral("/files/report.bin?size=300000&seed=5"));
        dialog->setProperty("urlText", link);
        // The name comes from the controller; the check below requires "report.bin", the last path
        // segment with the query left out.
        dialog->setProperty("filenameText", app->suggestFilename(link));
        dialog->setProperty("pathText", folder.path());
        QCOMPARE(dialog->property("filenameText").toString(), QStringLiteral("report.bin"));
        // invokeMethod returns false when no `start` taking one QVariant exists, which fails the
        // QVERIFY.
        QVERIFY(QMetaObject::invokeMethod(dialog, "start", Q_ARG(QVariant, true)));

        // It is in the list, got its progress window and finishes with the server's bytes.
        QCOMPARE(app->taskModel->count(), 1);
        const QVariantList opened = root->property("opened").toList();
        QCOMPARE(opened.size(), 1);
        // The task id is taken from the progress window the handler opened, not from the model.
        const qint64 id = opened.first().toLongLong();
        QVERIFY(id > 0);
        QTRY_COMPARE_WITH_TIMEOUT(app->taskModel->taskDetails(id).value(QStringLiteral("status")).toString(),
            QStringLiteral("Completed"), 30000);
        const QString file = QDir(folder.path()).filePath(QStringLiteral("report.bin"));
        // 300000 matches the `size` in the link, and the hash is that of the server's content for
        // seed 5.
        QCOMPARE(QFileInfo(file).size(), 300000);
        QCOMPARE(TestHttpServer::fileSha256Hex(file), TestHttpServer::sha256Hex(300000, 5));
        // Retried, because the dialog may leave `_addDialogs` only after the download has
        // completed.
        QTRY_COMPARE(events->property("_addDialogs").toList().size(), 0);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }
};

QV_TEST_GUI_MAIN(TestEventsAddDownload)
#include "tst_events_adddownload.moc"
