// The task list as the window's QML sees it: a ListView on "TaskModel" reads the roles by name,
// and the invokables take QML's own values (a JavaScript array of ids, numbers for ids and caps,
// omitted default arguments).

#include "testenv.h"

#include "app/appcontroller.h"
#include "controllerfixture.h"
#include "enginetestaccess.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

using namespace qv::test;

namespace {

// A delegate of the list by its object name; delegates hang under the view's content item.
QQuickItem *delegateNamed(QQuickItem *view, const QString &name)
{
    // The content item is fetched through the QML property system, so this works on any item that
    // exposes a "contentItem" property, not only on a typed ListView.
    auto *content = view->property("contentItem").value<QQuickItem *>();
    // With no content item the loop sees an empty list and the function returns nullptr, which the
    // caller's QTRY_VERIFY treats as a delegate not made yet.
    const QList<QQuickItem *> items = content ? content->childItems() : QList<QQuickItem *>();
    for (QQuickItem *item : items) {
        if (item->objectName() == name)
            return item;
    }
    // Delegates the view has not created are simply absent, so callers must poll or check for
    // nullptr.
    return nullptr;
}

} // namespace

// The test drives the model only through QML function calls and reads it only through delegate
// properties, then checks the model, the database and the live task from the C++ side.
class TestTaskListQml : public QObject
{
    Q_OBJECT

private slots:
    void listViewReadsTheRoles()
    {
        auto app = headlessController();
        // Task 21 exists only as a saved database record of a finished 2048-byte download.
        std::unique_ptr<DownloadTask> stored(makeTestTask(21, DownloadTask::Completed));
        stored->fileName = QStringLiteral("Beta.iso");
        stored->totalBytes = 2048;
        stored->downloaded = 2048;
        app->database->saveTask(stored.get());
        // Task 22 is registered with the engine as a running task with 250 of 1000 bytes, so its
        // progress should read 0.25.
        DownloadTask *live = makeTestTask(22, DownloadTask::Downloading);
        live->fileName = QStringLiteral("alpha.zip");
        live->totalBytes = 1000;
        live->downloaded = 250;
        EngineTestAccess::register_(*app->engine, live);

        QQmlEngine engine;
        QStringList warnings;
        // Every QML warning is collected, such as a delegate reading a role the model does not
        // provide, so the final check can fail on any of them.
        connect(&engine, &QQmlEngine::warnings, this, [&warnings](const QList<QQmlError> &list) {
            for (const QQmlError &error : list)
                warnings << error.toString();
        });
        // As a context property, "TaskModel" in the QML names this very model object, both as the
        // view's model and as the target of the invokables.
        engine.rootContext()->setContextProperty(QStringLiteral("TaskModel"), app->taskModel);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\n"
                          "ListView {\n"
                          "  width: 300; height: 300\n"
                          "  model: TaskModel\n"
                          "  delegate: Item {\n"
                          "    objectName: 'row' + taskId\n"
                          "    width: 300; height: 30\n"
                          "    property string shownName: name\n"
                          "    property string shownStatus: status\n"
                          "    property real shownProgress: progress\n"
                          "    property string shownSize: size\n"
                          "    property int shownLimit: speedLimit\n"
                          "  }\n"
                          "  function fill() { TaskModel.setInitialIds([21, 22, 21]) }\n"
                          "  function title() { return TaskModel.getDynamicTitle() }\n"
                          "  function details(id) { return TaskModel.taskDetails(id) }\n"
                          "  function cap(id, kbps) { TaskModel.setTaskSpeedLimit(id, kbps) }\n"
                          "  function clearDone() { TaskModel.clearCategories(true, false, false, true) }\n"
                          "}\n",
            QUrl(QStringLiteral("qrc:/test/list.qml")));
        // create() returns null on a load or type error, and errorString then says why.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *view = qobject_cast<QQuickItem *>(root.get());
        // A list view makes its delegates as its window lays it out.
        QQuickWindow window;
        // Parenting under the window's content item puts the view in a scene, so showing the
        // window lays it out and makes delegates.
        view->setParentItem(window.contentItem());
        window.resize(300, 300);
        window.show();

        // fill passes a JavaScript array that holds id 21 twice.
        QMetaObject::invokeMethod(root.get(), "fill");
        // Three ids give two rows, so the repeated 21 adds no second row.
        QCOMPARE(app->taskModel->rowCount(), 2);
        // Delegates appear only once the window has laid out the view, so this waits for row22.
        QTRY_VERIFY(delegateNamed(view, QStringLiteral("row22")));
        const QQuickItem *row = delegateNamed(view, QStringLiteral("row22"));
        QCOMPARE(row->property("shownName").toString(), QStringLiteral("alpha.zip"));
        QCOMPARE(row->property("shownStatus").toString(), QStringLiteral("Downloading"));
        // 250 downloaded of 1000 total gives 0.25.
        QCOMPARE(row->property("shownProgress").toDouble(), 0.25);
        const QQuickItem *done = delegateNamed(view, QStringLiteral("row21"));
        QVERIFY(done);
        QCOMPARE(done->property("shownStatus").toString(), QStringLiteral("Completed"));
        // The size is compared with humanSize of the 2048 total bytes rather than with a fixed
        // string.
        QCOMPARE(done->property("shownSize").toString(), DownloadTask::humanSize(2048));

        QVariant title;
        QMetaObject::invokeMethod(root.get(), "title", Q_RETURN_ARG(QVariant, title));
        // The title names the one downloading task and its percentage: 250 / 1000 = 25%.
        QCOMPARE(title.toString(), QStringLiteral("Downloading alpha.zip • 25%"));
        QVariant details;
        // The id arrives as a JavaScript number; the details for the stored .iso task report the
        // format "ISO".
        QMetaObject::invokeMethod(
            root.get(), "details", Q_RETURN_ARG(QVariant, details), Q_ARG(QVariant, 21));
        QCOMPARE(details.toMap().value(QStringLiteral("format")).toString(), QStringLiteral("ISO"));

        // The cap is given in kbps: 64 becomes 64 * 1024 = 65536 bytes per second on the live
        // task.
        QMetaObject::invokeMethod(root.get(), "cap", Q_ARG(QVariant, 22), Q_ARG(QVariant, 64));
        QCOMPARE(live->speedLimitBps.load(), qint64(64 * 1024));
        // The delegate sees the new limit only after the model signals the change, so this polls.
        QTRY_COMPARE(row->property("shownLimit").toInt(), 64);

        // clearDone removes the completed task 21 from both the model and the database, leaving
        // the running task 22 as the only row.
        QMetaObject::invokeMethod(root.get(), "clearDone");
        QCOMPARE(app->taskModel->rowCount(), 1);
        QVERIFY(app->database->loadTaskMetadata(21).isEmpty());
        // This check comes last, so a warning raised by any call above also fails the test.
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }
};

// A GUI main is needed because the test shows a QQuickWindow.
QV_TEST_GUI_MAIN(TestTaskListQml)
#include "tst_tasklistqml.moc"
