/*
 * Checks what DownloadEngine::probeUrl learns about a link before any download: size, range
 * support, the name from Content-Disposition, the validator, content type and final URL. The test
 * server is steered by query parameters that shape its answers, and its request log shows how many
 * requests the probe made. contentDispositionFileName is also tested on its own with raw header
 * strings. The last tests cover servers that cannot answer: a closed port, a listener that never
 * replies, and an engine deleted while its probe still waits, which must all end within set times.
 */
#include "testenv.h"
#include "testhttpserver.h"

#include "engine/downloadengine.h"

#include <QElapsedTimer>
#include <QTcpServer>

using namespace qv::test;

class TestEngineProbe : public QObject
{
    Q_OBJECT
    TestHttpServer server;

private slots:
    // Started once for every test; learnsWhatTheServerSays clears the log itself because this
    // class has no init.
    void initTestCase() { QVERIFY(server.start()); }

    void learnsWhatTheServerSays_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("requests");
        // -2 means the row's size is not compared; -1 is the expected size when the probe learns
        // none.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("ranges");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("validatorKind"); // "etag", "date" or ""
        QTest::addColumn<QString>("contentType");

        QTest::newRow("head answers") << "size=1000" << 1 << qint64(1000) << true << ""
                                      << "etag"
                                      << "application/octet-stream";
        // Two logged requests: the refused HEAD, then the ranged GET that supplies the answers.
        QTest::newRow("head refused, ranged get") << "size=5000&head=405" << 2 << qint64(5000) << true << ""
                                                  << "etag"
                                                  << "application/octet-stream";
        QTest::newRow("no ranges") << "size=3000&ranges=none" << 1 << qint64(3000) << false << ""
                                   << "etag"
                                   << "application/octet-stream";
        QTest::newRow("no length: third request") << "size=7000&chunked=1" << 2 << qint64(7000) << true << ""
                                                  << "etag"
                                                  << "application/octet-stream";
        // A weak ETag is not used as validator; the Last-Modified date, ending in GMT, is taken
        // instead.
        QTest::newRow("weak etag uses last-modified") << "size=10&etag=weak" << 1 << qint64(10) << true << ""
                                                      << "date"
                                                      << "application/octet-stream";
        // The query is encoded twice, so %25C3%25AF reaches the header as %C3%AF, which filename*
        // decodes as UTF-8 to ï.
        QTest::newRow("rfc 5987 name")
            << "size=10&cd=attachment%3B%20filename%2A%3DUTF-8%27%27na%25C3%25AFve%2520file.txt" << 1
            << qint64(10) << true << QStringLiteral("naïve file.txt") << "etag"
            << "application/octet-stream";
        // The quoted name holds a path; only its last part, report.pdf, is kept.
        QTest::newRow("quoted path name") << "size=10&cd=attachment%3B%20filename%3D%22dir%2Freport.pdf%22"
                                          << 1 << qint64(10) << true << "report.pdf"
                                          << "etag"
                                          << "application/octet-stream";
        // A semicolon inside quotes belongs to the name and does not end it.
        QTest::newRow("quoted semicolon, then parameter")
            << "size=10&cd=attachment%3B%20filename%3D%22a%3Bb.txt%22%3B%20size%3D10" << 1 << qint64(10)
            << true << "a;b.txt"
            << "etag"
            << "application/octet-stream";
        QTest::newRow("token name ends at semicolon")
            << "size=10&cd=attachment%3B%20filename%3Dplain.zip%3B%20x%3D1" << 1 << qint64(10) << true
            << "plain.zip"
            << "etag"
            << "application/octet-stream";
        // When both filename and filename* are present, the filename* value is taken.
        QTest::newRow("extended name wins")
            << "size=10&cd=attachment%3B%20filename%3D%22old.txt%22%3B%20filename%2A%3DUTF-8%27%27new.txt"
            << 1 << qint64(10) << true << "new.txt"
            << "etag"
            << "application/octet-stream";
        // Size is not compared, no validator is expected and the content type is kept with its
        // charset.
        QTest::newRow("html page") << "type=html" << 1 << qint64(-2) << true << ""
                                   << ""
                                   << "text/html; charset=utf-8";
        // Three logged requests, no size, and no name, validator or content type.
        QTest::newRow("missing file") << "status=404" << 3 << qint64(-1) << true << ""
                                      << ""
                                      << "";
        // A server that ignores the range of the fallback GET sends its whole body; the probe
        // takes the headers and cuts the body off instead of downloading it.
        QTest::newRow("head refused, range ignored")
            << "size=50000000&head=405&ranges=ignore" << 2 << qint64(50000000) << true << ""
            << "etag"
            << "application/octet-stream";
    }
    void learnsWhatTheServerSays()
    {
        QFETCH(QString, query);
        QFETCH(int, requests);
        QFETCH(qint64, size);
        QFETCH(bool, ranges);
        QFETCH(QString, fileName);
        QFETCH(QString, validatorKind);
        QFETCH(QString, contentType);

        DownloadEngine engine;
        server.clearLog();
        const QString url = server.url(QStringLiteral("/file.bin?") + query);
        const DownloadEngine::Probe p = engine.probeUrl(url, QString(), QString());
        QCOMPARE(server.requests().size(), requests);
        // Rows with -2 skip the size check.
        if (size != -2)
            QCOMPARE(p.size, size);
        QCOMPARE(p.acceptRanges, ranges);
        QCOMPARE(p.fileName, fileName);
        QCOMPARE(p.contentType, contentType);
        if (validatorKind == QLatin1String("etag"))
            QVERIFY2(p.validator.startsWith(QLatin1Char('"')), qPrintable(p.validator));
        else if (validatorKind == QLatin1String("date"))
            QVERIFY2(p.validator.endsWith(QLatin1String("GMT")), qPrintable(p.validator));
        else
            QVERIFY(p.validator.isEmpty());
        // Final URL is compared only for rows with fewer than three requests and a known size,
        // which leaves out the html and 404 rows.
        if (requests < 3 && size > 0)
            QCOMPARE(p.finalUrl, url);
    }

    void redirectsEndAtFinalUrl()
    {
        DownloadEngine engine;
        const DownloadEngine::Probe p
            = engine.probeUrl(server.url(QStringLiteral("/r.bin?size=77&redirect=3")), {}, {});
        QCOMPARE(p.size, qint64(77));
        QCOMPARE(p.finalUrl, server.url(QStringLiteral("/r.bin?size=77")));
    }

    void contentDispositionParsing_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("name");
        // Backslash escapes inside quotes are undone: \" becomes ".
        QTest::newRow("escaped quote") << "attachment; filename=\"say \\\"hi\\\".txt\""
                                       << "say \"hi\".txt";
        // filename* with iso-8859-1 decodes %E9 as é.
        QTest::newRow("latin1 extended")
            << "attachment; filename*=iso-8859-1'en'caf%E9.txt" << QStringLiteral("café.txt");
        // Backslash separators count as a path too; only x.iso after the last one is kept.
        QTest::newRow("backslash path") << "inline; filename=\"C:\\\\dir\\\\x.iso\""
                                        << "x.iso";
        QTest::newRow("no file name") << "inline"
                                      << "";
        // The key matches whatever its case, while the name keeps its own.
        QTest::newRow("case of keys") << "attachment; FileName=Up.TXT"
                                      << "Up.TXT";
    }
    void contentDispositionParsing()
    {
        QFETCH(QString, header);
        QFETCH(QString, name);
        QCOMPARE(DownloadEngine::contentDispositionFileName(header), name);
    }

    void unreachableAndSilentServersFailWithinTimeouts()
    {
        DownloadEngine engine;
        // Times in milliseconds; the later comment calls 600 the whole-transfer time-out.
        engine.setProbeTimeouts(300, 600);
        // Nothing listens on a port that was just released.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 closedPort = closed.serverPort();
        // Listening and then closing frees a port that nothing else should hold during the probe.
        closed.close();
        DownloadEngine::Probe p
            = engine.probeUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort), {}, {});
        QCOMPARE(p.size, qint64(-1));
        // Range support stays true even though the probe learned nothing.
        QVERIFY(p.acceptRanges);
        QVERIFY(p.finalUrl.isEmpty() && p.contentType.isEmpty());

        // A server that accepts connections and never answers: three requests, each ended by
        // the whole-transfer time-out.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QElapsedTimer timer;
        timer.start();
        p = engine.probeUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(silent.serverPort()), {}, {});
        QCOMPARE(p.size, qint64(-1));
        // Three requests of at most 600 ms each, plus 1500 ms slack: under 3300 ms.
        QVERIFY2(timer.elapsed() < 3 * 600 + 1500, qPrintable(QString::number(timer.elapsed())));
    }

    void destroyingEngineAbortsRunningProbe()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // On the heap so it can be deleted while its probe thread still waits.
        auto *engine = new DownloadEngine;
        const QString dir = appDataDir() + QStringLiteral("/probe-abort");
        const qint64 id = engine->addTask(
            QStringLiteral("http://127.0.0.1:%1/big.iso").arg(silent.serverPort()), QString(), dir, true);
        // The task is still Preparing because the probe has not returned.
        QCOMPARE(engine->task(id)->status, int(DownloadTask::Preparing));
        QVERIFY(silent.waitForNewConnection(10000)); // the probe's request is under way
        QElapsedTimer timer;
        timer.start();
        delete engine; // default 8 s time-outs: only the abort flag can end the probe this soon
        // Under 4000 ms, half the 8 s default, so a time-out cannot be what ended the probe.
        QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
        // The probe thread has ended, so whatever it posted is queued by now: a late result, were
        // one posted, would land here on freed memory.
        QCoreApplication::sendPostedEvents();
    }
};

QV_TEST_MAIN(TestEngineProbe)
#include "tst_engine_probe.moc"
