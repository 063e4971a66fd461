// Downloads from servers that lie or change under the download, and from links that can never
// work: the engine never finishes with bytes that are not one whole version of the file, and
// gives up at once, with the cause, on what no retry can mend.

#include "enginerecorder.h"
#include "enginetestaccess.h"
#include "testenv.h"
#include "testhttpserver.h"
#include "tlsfront.h"
#include "transferharness.h"

#include "engine/downloadengine.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace qv::test;

namespace {

constexpr quint64 kSeed = 21;

const QString kDirGroup = QStringLiteral("integrity");

// Every status a task passes through, and its error text at each change, as the engine announces them.
struct StatusLog
{
    QList<int> statuses;
    QString lastError;
    QObject receiver; // goes first when the log does, so a later engine never calls into it
    StatusLog(DownloadEngine &engine, qint64 id)
    {
        QObject::connect(
            &engine, &DownloadEngine::taskStateChanged, &receiver, [this, &engine, id](qint64 changed) {
                if (const DownloadTask *t = engine.task(changed); t && changed == id) {
                    statuses << t->status;
                    lastError = t->errorText;
                }
            });
    }
    bool saw(int status) const { return statuses.contains(status); }
};

// The bytes each segment of the side file says it holds are the given version's bytes there.
QString recordedBytesMismatch(const QString &dir, const QString &name, qint64 id, quint64 seed)
{
    DownloadEngine reader;
    DownloadTask t;
    t.id = id;
    t.fileName = name;
    t.savePath = dir;
    if (!reader.loadSessionMeta(&t))
        return QStringLiteral("no side file");
    const QByteArray part = readAll(t.fullPath() + QStringLiteral(".part"));
    for (const DownloadTask::Segment *seg : std::as_const(t.segments)) {
        if (seg->downloaded <= 0)
            continue;
        if (part.mid(seg->start, seg->downloaded)
            != TestHttpServer::content(seed, seg->start, seg->downloaded))
            return QStringLiteral("segment at %1 records %2 bytes that are not the file's")
                .arg(seg->start)
                .arg(seg->downloaded);
    }
    return QString();
}

} // namespace

class TestEngineIntegrity : public QObject
{
    Q_OBJECT
    TestHttpServer server;
    QTemporaryDir certDir;
    TestCertificates certs;
    TlsFront tls; // its certificate is signed by itself: nobody trusts it

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
        QVERIFY(certs.create(certDir.path()));
        QVERIFY(tls.start(server.port(), certs.certFile(TestCertificates::SelfSigned),
            certs.keyFile(TestCertificates::SelfSigned)));
    }

    // Each row names how the server lies or changes, and what the download must come to: the
    // whole file once the lies stop, or a pause that keeps only true bytes and asks for a fresh link.
    void lyingOrChangingServerNeverYieldsAMixedFile_data()
    {
        const qint64 size = 3 * MiB + 17;
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expect");
        QTest::newRow("wrong Content-Range start") << "lie=start&lies=3"
                                                   << "complete";
        QTest::newRow("missing Content-Range") << "lie=nocr&lies=3"
                                               << "complete";
        QTest::newRow("206 to a request without a range") << "chunked=1&ranges=none&lie=unsolicited&lies=2"
                                                          << "complete";
        QTest::newRow("total changes between answers, no validator") << "alternate=1&etag=none"
                                                                     << "paused";
        QTest::newRow("validator changes between answers, same size")
            << QStringLiteral("alternate=1&size2=%1").arg(size) << "paused";
        QTest::newRow("new validator for every answer") << "etag=changing"
                                                        << "paused";
        QTest::newRow("HEAD and GET disagree about the size")
            << QStringLiteral("headsize=%1&etag=none").arg(size - 100000) << "paused";
        QTest::newRow("200 of another length to a ranged request") << "lie=other200&etag=none"
                                                                   << "paused";
    }
    void lyingOrChangingServerNeverYieldsAMixedFile()
    {
        QFETCH(QString, query);
        QFETCH(QString, expect);
        const qint64 size = 3 * MiB + 17;
        const qint64 otherSize = query.contains(QLatin1String("size2=")) ? size : size + 65536;
        DownloadEngine engine;
        engine.setRetryUnitMs(5);
        EngineRecorder rec(&engine);
        const QString dir = freshDir(kDirGroup, QString::fromLatin1(QTest::currentDataTag()));
        const QString target = QStringLiteral("/f.bin?size=%1&seed=%2&").arg(size).arg(kSeed) + query;
        WarningCapture quiet;
        const qint64 id = engine.addTask(server.url(target), QStringLiteral("f.bin"), dir, true);
        StatusLog log(engine, id);
        QVERIFY(QTest::qWaitFor(
            [&] { return rec.finishedResult(id) >= 0 || log.saw(DownloadTask::Paused); }, 60000));
        // A paused task finishes its stop and leaves memory; nothing may complete it meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(rec.finishedResult(id) >= 0 || !engine.task(id), 10000);

        const QString file = dir + QStringLiteral("/f.bin");
        if (rec.finishedResult(id) == 1) {
            // Whatever else happened, a completed file is one whole version, never a mix or a cut.
            const QByteArray bytes = readAll(file);
            bool whole = false;
            const int answers = server.requestCount(target.toUtf8());
            for (int k = 0; k <= answers && !whole; ++k) {
                for (const qint64 versionSize : { size, otherSize })
                    whole = whole
                        || (bytes.size() == versionSize
                            && bytes == TestHttpServer::content(kSeed + quint64(k), 0, versionSize));
            }
            QVERIFY2(whole, "completed with bytes that are not one whole version of the file");
        }
        if (expect == QLatin1String("complete")) {
            QCOMPARE(rec.finishedResult(id), 1);
            QCOMPARE(TestHttpServer::fileSha256Hex(file), TestHttpServer::sha256Hex(size, kSeed));
            return;
        }
        QVERIFY2(rec.finishedResult(id) < 0, "a changed source must not end the download");
        QCOMPARE(log.statuses.last(), int(DownloadTask::Paused));
        QCOMPARE(log.lastError,
            QStringLiteral(
                "The download link may have changed. Refresh it to continue from where it stopped."));
        QVERIFY(!QFile::exists(file));
        QVERIFY(QFile::exists(file + QStringLiteral(".part")));
        const QString mismatch = recordedBytesMismatch(dir, QStringLiteral("f.bin"), id, kSeed);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // Each cause, met by the probe of a new download or by the transfers of a download resumed
    // without one: Failed at once with a text that names it, never a retry.
    void unrecoverableErrorsFailAtOnce_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("probed");
        QTest::addColumn<QString>("cause");
        const struct
        {
            const char *name;
            const char *target;
            const char *cause;
        } causes[] = {
            { "redirect to file:", "/x.bin?location=file%3A%2F%2F%2Fetc%2Fpasswd", "only http and https" },
            { "redirect to ftp:", "/x.bin?location=ftp%3A%2F%2F127.0.0.1%2Fx.bin", "only http and https" },
            { "redirect to javascript:", "/x.bin?location=javascript%3Aalert(1)", "only http and https" },
            { "malformed redirect", "/x.bin?location=http%3A%2F%2F%5B%3A%3A1%2Fx.bin", "malformed" },
            { "malformed link", "http://exa mple.invalid/x.bin", "malformed" },
            { "more than 10 redirects", "/x.bin?size=4000&redirect=11", "more than 10" },
            { "untrusted certificate", "tls", "certificate" },
        };
        for (const auto &c : causes) {
            for (const bool probed : { true, false }) {
                QTest::addRow("%s, %s", c.name, probed ? "new download" : "resumed download")
                    << QString::fromLatin1(c.target) << probed << QString::fromLatin1(c.cause);
            }
        }
    }
    void unrecoverableErrorsFailAtOnce()
    {
        QFETCH(QString, target);
        QFETCH(bool, probed);
        QFETCH(QString, cause);
        QString url = target;
        if (target == QLatin1String("tls")) {
            url = tls.url(QStringLiteral("/x.bin"));
        } else if (target.startsWith(QLatin1Char('/'))) {
            url = server.url(target);
        }
        DownloadEngine engine;
        engine.setRetryUnitMs(5);
        EngineRecorder rec(&engine);
        WarningCapture quiet;
        const QString dir = freshDir(kDirGroup, QString::fromLatin1(QTest::currentDataTag()));
        qint64 id = 7;
        std::unique_ptr<StatusLog> log;
        if (probed) {
            id = engine.addTask(url, QStringLiteral("x.bin"), dir, false);
            log = std::make_unique<StatusLog>(engine, id);
            engine.startTask(id);
        } else {
            // Stored progress and its data file: the resume goes straight to the transfers.
            auto *t = new DownloadTask;
            t->id = id;
            t->url = url;
            t->fileName = QStringLiteral("x.bin");
            t->savePath = dir;
            t->totalBytes = 4000;
            t->supportsRanges = true;
            t->status = DownloadTask::Paused;
            t->segments = DownloadEngine::planSegments(4000, true, false);
            EngineTestAccess::register_(engine, t);
            QVERIFY(writeAll(t->fullPath() + QStringLiteral(".part"), QByteArray(4000, '\0')));
            log = std::make_unique<StatusLog>(engine, id);
            engine.resumeTask(id);
            QCOMPARE(t->status, int(DownloadTask::Resuming));
        }
        QVERIFY2(rec.waitFinished(id, 20000), "the task was left retrying");
        QCOMPARE(rec.finishedResult(id), 0);
        QCOMPARE(engine.task(id)->status, int(DownloadTask::Failed));
        QVERIFY2(engine.task(id)->errorText.contains(cause, Qt::CaseInsensitive),
            qPrintable(engine.task(id)->errorText));
        QVERIFY(!log->saw(DownloadTask::Reconnecting));
        QCOMPARE(QFile::exists(dir + QStringLiteral("/x.bin.part")), !probed);
    }
};

QV_TEST_MAIN(TestEngineIntegrity)
#include "tst_engine_integrity.moc"
