// The whole controller in a process of its own, for tests that kill it mid-download: adds URL
// through the controller's intake and runs until the download finishes (exit 0) or fails
// (exit 1). The sandbox (HOME, XDG_*) and the settings come from the test that starts it.

#include "testenv.h"

#include "app/appcontroller.h"
#include "engine/downloadengine.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qv::test::setApplicationIdentity();
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    AppController controller(ControllerServices::headlessBuiltIn());
    QObject::connect(controller.engine, &DownloadEngine::taskFinished, &app,
        [&](qint64, bool ok) { app.exit(ok ? 0 : 1); });
    if (controller.addDownload(args.at(1)) < 1)
        return 3;
    return app.exec();
}
