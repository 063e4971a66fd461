// Runs every QML test under tests/qml/ (Qt Quick Test) with the window's real theme and a mock
// controller in the places the window's QML finds them: "Theme", "App" and "TaskModel".

#include "testenv.h"

#include "mockcontroller.h"
#include "tasklist/tasklistmodel.h"
#include "ui/thememanager.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class QmlTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable() { qv::test::setApplicationIdentity(); }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        auto *theme = new ThemeManager(engine);
        auto *app = new MockController(engine);
        auto *list = new TaskListModel(nullptr, engine);
        engine->rootContext()->setContextProperty(QStringLiteral("Theme"), theme);
        engine->rootContext()->setContextProperty(QStringLiteral("App"), app);
        engine->rootContext()->setContextProperty(QStringLiteral("TaskModel"), list);
        // Tests reach the window's own files as "qrc:/qml/...".
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
};

int main(int argc, char **argv)
{
    qv::test::IsolatedEnvironment environment;
    QTEST_SET_MAIN_SOURCE_PATH
    QmlTestSetup setup;
    return quick_test_main_with_setup(argc, argv, "tst_qml", QV_QML_TEST_DIR, &setup);
}

#include "tst_qml.moc"
