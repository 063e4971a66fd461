// A program whose shut-down never ends, for tests of how SIGTERM and SIGINT end it: it writes
// the crash marker named by its first argument, arms the marker's clean-up with the deadline in
// seconds given as its second argument, prints "ready" and runs its event loop. A request to
// quit prints "shutting down" and then hangs, so only a second signal or the deadline can end it.

#include "app/sessionmarker.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    QFile marker(args.at(1));
    if (!marker.open(QIODevice::WriteOnly) || marker.write("run") != 3)
        return 3;
    marker.close();
    armSessionMarkerCleanup(args.at(1), args.at(2).toUInt());
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        std::puts("shutting down");
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
