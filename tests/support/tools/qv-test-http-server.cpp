// The engine tests' HTTP server as a standalone program, so its behaviours can be tried with curl:
//
//   qv-test-http-server [--port N]
//   curl -v -r 0-99 'http://127.0.0.1:N/file.bin?size=4096&seed=7' | xxd | head
//
// The query parameters are listed in testhttpserver.h. Every request is printed with its headers.
// Stops on Ctrl+C or SIGTERM.

#include "testhttpserver.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    quint16 port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = quint16(std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--port N]\n", argv[0]);
            return 2;
        }
    }

    // Wait for the stop signals synchronously instead of running a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    qv::test::TestHttpServer server;
    server.setRequestObserver([](const qv::test::TestHttpRequest &request) {
        std::printf("%s %s %s (on %s)\n", request.method.constData(), request.target.constData(), "HTTP/1.1",
            request.localHost.constData());
        for (const auto &h : request.headers)
            std::printf("    %s: %s\n", h.first.constData(), h.second.constData());
        std::fflush(stdout);
    });
    if (!server.start(port)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1 and 127.0.0.2 port %u\n", unsigned(port));
        return 1;
    }
    std::printf("listening on %s and %s\n", qPrintable(server.url(QString())),
        qPrintable(server.url(QString(), QStringLiteral("127.0.0.2"))));
    std::printf("example: curl -o out.bin '%s'\n",
        qPrintable(server.url(QStringLiteral("/file.bin?size=1048576&seed=7"))));
    std::printf("sha256 of that file: %s\n", qv::test::TestHttpServer::sha256Hex(1048576, 7).constData());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
