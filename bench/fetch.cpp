// tarrowind-fetch URL DIR [--connections N] [--header "Name: value"]... [--cookie "a=b; c=d"]
//                 [--cacert FILE]
// Downloads one URL with the engine, without a window, printing progress once a second and the
// throughput at the end. A benchmark and diagnosis tool. The headers and the cookie string are
// handed to the engine as a browser's forwarded ones are, so the rules for them can be tried.
// --cacert trusts the certificate authorities of a PEM file instead of the system's, as curl's
// option of that name does (a benchmark's own test authority); verification stays on.

#include "engine/downloadengine.h"
#include "engine/transferoptions.h"
#include "tasks/downloadtask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

namespace {

const char kUsage[] = "usage: tarrowind-fetch URL DIR [--connections N] [--header \"Name: value\"]... "
                      "[--cookie \"a=b; c=d\"] [--cacert FILE]\n";

// Adds one "Name: value" line to the headers object; a name given twice gets both values, joined
// as HTTP joins repeated header lines.
bool addHeaderLine(const QString &line, QJsonObject &headers)
{
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    const QString name = line.left(colon).trimmed();
    if (colon < 1 || name.isEmpty() || name.contains(QLatin1Char(' ')))
        return false;
    const QString value = line.mid(colon + 1).trimmed();
    const QString earlier = headers.value(name).toString();
    headers.insert(name, earlier.isEmpty() ? value : earlier + QStringLiteral(", ") + value);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList given = app.arguments().mid(1);
    QStringList args;
    int connections = 0;
    QJsonObject headers;
    QString cookies;
    for (qsizetype i = 0; i < given.size(); ++i) {
        const QString &arg = given.at(i);
        const bool option = arg == QLatin1String("--connections") || arg == QLatin1String("--header")
            || arg == QLatin1String("--cookie") || arg == QLatin1String("--cacert");
        if (!option) {
            args << arg;
            continue;
        }
        if (i + 1 >= given.size()) {
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        }
        const QString value = given.at(++i);
        if (arg == QLatin1String("--connections")) {
            connections = value.toInt();
        } else if (arg == QLatin1String("--cookie")) {
            cookies = value;
        } else if (arg == QLatin1String("--cacert")) {
            qv::transfer::setCaBundle(value);
        } else if (!addHeaderLine(value, headers)) {
            std::fprintf(
                stderr, "tarrowind-fetch: a header is \"Name: value\", not \"%s\"\n", qPrintable(value));
            return 2;
        }
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const QString headersJson = headers.isEmpty()
        ? QString()
        : QString::fromUtf8(QJsonDocument(headers).toJson(QJsonDocument::Compact));

    DownloadEngine engine;
    QElapsedTimer clock;
    clock.start();
    const qint64 id = engine.addTask(args.at(0), QString(), args.at(1), false, cookies, headersJson);
    if (connections > 0)
        engine.limitConnections(id, connections);

    int exitCode = 1;
    QObject::connect(&engine, &DownloadEngine::taskFinished, &app, [&](qint64 taskId, bool ok) {
        if (taskId != id)
            return;
        const DownloadTask *t = engine.task(id);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const qint64 bytes = t ? t->downloaded : 0;
        if (ok) {
            std::printf("done %lld bytes in %.3f s: %.1f MiB/s\n", static_cast<long long>(bytes), seconds,
                double(bytes) / 1048576.0 / seconds);
            exitCode = 0;
        } else {
            std::printf("failed after %.3f s: %s\n", seconds, t ? qPrintable(t->errorText) : "");
        }
        std::fflush(stdout);
        app.quit();
    });
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, &app, [&] {
        if (const DownloadTask *t = engine.task(id)) {
            std::printf("%s %s of %s at %s\n", qPrintable(t->statusString()),
                qPrintable(DownloadTask::humanSize(t->downloaded)),
                qPrintable(DownloadTask::humanSize(t->totalBytes)),
                qPrintable(DownloadTask::humanSpeed(t->speed)));
            std::fflush(stdout);
        }
    });
    progress.start(1000);
    engine.startTask(id);
    app.exec();
    return exitCode;
}
