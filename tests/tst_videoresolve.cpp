// Video-site tasks end to end: a fake extractor that follows the program's contract answers with
// streams the loopback server serves (media ffmpeg makes when the test starts); the task is
// resolved, both streams download, ffmpeg merges and the merged file is verified. Also the
// extractor's failures, the format choice and the quality fallback.

#include "testenv.h"

#include "app/appcontroller.h"
#include "controllerfixture.h"
#include "engine/downloadengine.h"
#include "media/extractor.h"
#include "media/streammerger.h"
#include "media/videoresolver.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "tasks/taskflags.h"
#include "testhttpserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <memory>

#include <sys/stat.h>

using namespace qv::test;

namespace {

// Page address of every task started through startVideoTask; the fake extractor logs it with the
// cookies, and extractorFailures checks that log.
const char kPage[] = "https://www.youtube.com/watch?v=abc123";

// Runs ffmpeg or ffprobe to the end; true when it succeeded, its standard output in `out`.
bool runTool(const QString &tool, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    // The tool is found by name in the search path; if it is missing, start fails and
    // waitForFinished returns false, which counts as failure.
    p.start(QStandardPaths::findExecutable(tool), args);
    // A run longer than 60 s, a crash or a non-zero exit all count as failure, and standard error
    // is logged to show why.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << tool << args << p.readAllStandardError();
        return false;
    }
    // out is optional; callers that only need success pass nothing.
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// "video,audio" for a file with one stream of each: the kinds of its streams in order.
QString streamKinds(const QString &file)
{
    QByteArray out;
    // The return value is ignored: a failed probe leaves out empty, and the result is then the
    // empty string, which fails any comparison with video,audio.
    runTool(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral("stream=codec_type"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), file },
        &out);
    // With csv=p=0 ffprobe prints one codec_type per line, so "video\naudio" becomes
    // "video,audio".
    return QString::fromLatin1(out).trimmed().split(QLatin1Char('\n')).join(QLatin1Char(','));
}

// Builds one entry of the extractor's formats list with the field names the resolver reads; by
// default the codecs are the H.264 and AAC strings that fit v.mp4 and a.m4a.
QJsonObject format(const QString &quality, const QString &video, const QString &audio, const QString &ext,
    const QString &vcodec = QStringLiteral("avc1.4d401e"), const QString &acodec = QStringLiteral("aac"))
{
    return QJsonObject { { QStringLiteral("quality"), quality }, { QStringLiteral("video_url"), video },
        { QStringLiteral("audio_url"), audio }, { QStringLiteral("video_codec"), vcodec },
        { QStringLiteral("audio_codec"), acodec }, { QStringLiteral("ext"), ext } };
}

// The comma-separated items of `list` ("" gives none).
QStringList words(const char *list)
{
    // SkipEmptyParts makes "" give an empty list and drops empty items such as one after a
    // trailing comma.
    return QString::fromLatin1(list).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Formats that carry only a quality label: chooseFormat is tested on labels alone.
QJsonArray formatsOf(const QStringList &qualities)
{
    QJsonArray list;
    for (const QString &q : qualities)
        list.append(QJsonObject { { QStringLiteral("quality"), q } });
    return list;
}

// Process `pid` is gone (or a zombie nobody has reaped yet).
bool processGone(qint64 pid)
{
    // Reads Linux's /proc entry; if the entry cannot be opened, the process no longer exists.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The state letter comes after the command name's closing parenthesis and a space, and
    // searching from the last ')' allows names with parentheses: in "123 (ffmpeg) Z ...", ')' is
    // at 11 and the state at 13.
    const int close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

// What a task held when it last changed state: the controller lets a finished task go at once.
struct Snapshot
{
    // Stays -1 until the watched task first changes state.
    int status = -1;
    QString errorText;
    QString fileName;
    QString fullPath;
    QString videoFormatId;
    QString tempVideoPath;
    QString tempAudioPath;
    QStringList failedFormats;
    int autoRetries = 0;
    // Ends the watch when the snapshot goes, whichever of it and the engine goes first.
    QObject context;

    // Copies the task's fields on each state change of task id. Changes of other tasks, and a task
    // the engine no longer holds, are ignored, so the last copy outlives the task's release.
    void watch(DownloadEngine *engine, qint64 id)
    {
        QObject::connect(
            engine, &DownloadEngine::taskStateChanged, &context, [this, engine, id](qint64 changed) {
                // The task is looked up by the id that changed; a null result means the engine has
                // already let it go.
                const DownloadTask *task = engine->task(changed);
                if (changed != id || !task)
                    return;
                status = task->status;
                errorText = task->errorText;
                fileName = task->fileName;
                fullPath = task->fullPath();
                videoFormatId = task->videoFormatId;
                tempVideoPath = task->tempVideoPath;
                tempAudioPath = task->tempAudioPath;
                // Failed formats and the automatic retry count are kept as dynamic properties
                // under the taskflag names.
                failedFormats = task->property(qv::taskflag::kFailedFormats).toStringList();
                autoRetries = task->property(qv::taskflag::kAutoRetryCount).toInt();
            });
    }
};

} // namespace

// Media are made once in initTestCase and served for the whole run. Each test gets a fresh
// headless controller or engine, and the fake extractor is installed again with the mode and
// answer that test needs.
class TestVideoResolve : public QObject
{
    Q_OBJECT

    TestHttpServer server;
    // Folder that holds the clips ffmpeg generates.
    QString mediaDir;
    // Kept so tests can compare files on disk with the exact bytes served.
    QHash<QString, QByteArray> media; // what the server serves, by name

    // The program's data folder: it holds tools/extractor, the fake extractor's mode and answer
    // files, and its call log.
    QString dataDir() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

    // Puts the fake extractor where the program looks for one, answering `mode`.
    void installExtractor(const QString &mode, const QJsonObject &answer = QJsonObject())
    {
        QDir().mkpath(dataDir() + QStringLiteral("/tools"));
        const QString target = dataDir() + QStringLiteral("/tools/extractor");
        // QFile::copy never overwrites an existing file, so an earlier copy is removed first.
        QFile::remove(target);
        QVERIFY(QFile::copy(QStringLiteral(QV_TEST_DATA_DIR "/../support/fake-extractor.sh"), target));
        // The program can start the copy only if it is executable; unstartableExtractorFails takes
        // the execute bit away again.
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner));
        QVERIFY(writeAll(dataDir() + QStringLiteral("/fake_mode"), mode.toUtf8()));
        // An empty answer is written as {}, so the script always finds an answer file.
        QVERIFY(writeAll(dataDir() + QStringLiteral("/fake_answer"),
            QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    }

    // For example, url("v.mp4") is the server's address for /v.mp4.
    QString url(const char *name) const { return server.url(QStringLiteral("/") + QLatin1String(name)); }

    // A video-site task of the page asking for `quality`, started; `seen` follows its states.
    qint64 startVideoTask(AppController &app, const QString &dir, const QString &quality, Snapshot *seen)
    {
        // SID=1 is given as the task's cookies; extractorFailures looks for it in the extractor's
        // call log.
        const qint64 id = app.engine->addTask(
            QLatin1String(kPage), QStringLiteral("clip.mp4"), dir, false, QStringLiteral("SID=1"));
        // The requested quality is set before startTask, so the resolver sees it on its first run.
        app.engine->task(id)->videoFormatId = quality;
        // Connected before startTask, so the first state change is not missed.
        seen->watch(app.engine, id);
        app.engine->startTask(id);
        return id;
    }

    static QJsonObject answerWith(const QJsonArray &formats)
    {
        // The duration of 1 s matches the generated clips.
        return QJsonObject { { QStringLiteral("success"), true }, { QStringLiteral("formats"), formats },
            { QStringLiteral("duration"), 1.0 } };
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
        mediaDir = freshDir(QStringLiteral("videoresolve"), QStringLiteral("media"));
        struct Made
        {
            const char *name;
            const char *args;
        };
        // Four one-second clips from ffmpeg's lavfi sources: H.264 video, AAC audio, VP9 video and
        // Opus audio.
        const QList<Made> made = {
            { "v.mp4",
                "-f lavfi -i testsrc=duration=1:size=160x120:rate=10 -c:v libx264 -pix_fmt yuv420p -an" },
            { "a.m4a", "-f lavfi -i sine=duration=1 -c:a aac -vn" },
            { "v.webm", "-f lavfi -i testsrc=duration=1:size=160x120:rate=10 -c:v libvpx-vp9 -an" },
            { "a.webm", "-f lavfi -i sine=duration=1 -c:a libopus -vn" },
        };
        for (const Made &m : made) {
            const QString file = mediaDir + QLatin1Char('/') + QLatin1String(m.name);
            // The arguments are split on single spaces, so none of them may contain a space.
            QVERIFY(runTool(QStringLiteral("ffmpeg"),
                QStringList { QStringLiteral("-hide_banner"), QStringLiteral("-y") }
                    + QString::fromLatin1(m.args).split(QLatin1Char(' ')) + QStringList { file }));
            const QByteArray bytes = readAll(file);
            QVERIFY(!bytes.isEmpty());
            // Served under "/" plus the name, which is the form url() builds.
            server.setFile(QByteArray("/") + m.name, bytes);
            media.insert(QLatin1String(m.name), bytes);
        }
        // 4096 bytes of 'x' that ffmpeg cannot read as media; brokenStreamFailsMerge and
        // convertsToMp3 use it.
        server.setFile("/broken", QByteArray(4096, 'x'));
    }

    void formatChoice_data()
    {
        QTest::addColumn<QStringList>("qualities");
        // vq is the requested video quality and aq the audio one; chosen is the expected index, or
        // -1 when nothing can be chosen.
        QTest::addColumn<QString>("vq");
        QTest::addColumn<QString>("aq");
        QTest::addColumn<bool>("isVideo");
        QTest::addColumn<int>("chosen");
        // Indices: 0 is 1080p, 1 is 720p, 2 is Best audio, 3 is MP3 320.
        const QStringList mixed = words("1080p,720p,Best audio,MP3 320");
        QTest::newRow("MP3: the MP3 label") << mixed << ""
                                            << "MP3" << false << 3;
        // "AUDIO m4a" at index 1 wins over "Audio opus" at 2: the match ignores case and takes the
        // first hit.
        QTest::newRow("MP3 without one: first Audio label, any case")
            << words("720p,AUDIO m4a,Audio opus") << ""
            << "MP3" << false << 1;
        // With no MP3 label and no audio label, the MP3 request falls back to index 0.
        QTest::newRow("MP3 without audio labels: first format") << words("720p,480p") << ""
                                                                << "MP3" << false << 0;
        // With empty vq and aq and isVideo false, Best audio at index 2 is taken.
        QTest::newRow("no quality, audio task: Audio label") << mixed << ""
                                                             << "" << false << 2;
        // With isVideo true the Audio label at 0 is passed over for 720p at 1.
        QTest::newRow("no quality, video task: first height") << words("Audio,720p") << ""
                                                              << "" << true << 1;
        // Best Available skips the Audio label to 1080p at index 1, even though isVideo is false.
        QTest::newRow("best available: first height") << words("Audio,1080p,720p") << "Best Available"
                                                      << "" << false << 1;
        QTest::newRow("exact quality") << mixed << "720p"
                                       << "" << true << 1;
        // 1440p is not in mixed, so the first label with a height, 1080p at 0, is taken.
        QTest::newRow("quality not offered: first height") << mixed << "1440p"
                                                           << "" << true << 0;
        // Neither label has a height, so index 0 is taken even for a video request.
        QTest::newRow("only audio for a video request: first format") << words("Audio a,Audio b") << "720p"
                                                                      << "" << true << 0;
        QTest::newRow("nothing offered") << QStringList() << "720p"
                                         << "" << true << -1;
    }

    void formatChoice()
    {
        QFETCH(QStringList, qualities);
        QFETCH(QString, vq);
        QFETCH(QString, aq);
        QFETCH(bool, isVideo);
        QFETCH(int, chosen);
        // chooseFormat is static, so no controller is needed.
        QCOMPARE(VideoResolver::chooseFormat(formatsOf(qualities), vq, aq, isVideo), chosen);
    }

    // Each way an extractor can fail ends the task Failed with its text, stored and announced.
    void extractorFailures_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("crash") << "crash" << QJsonObject() << "Extractor process crashed.";
        // The test cuts the resolver's timeout to 500 ms, so a hanging extractor soon ends with
        // the timeout text.
        QTest::newRow("hang") << "hang" << QJsonObject() << "Extraction took too long. Please try again.";
        QTest::newRow("empty output") << "empty" << QJsonObject() << "Failed to parse extractor output.";
        QTest::newRow("not JSON") << "garbage" << QJsonObject() << "Failed to parse extractor output.";
        // A resolve run never reads the output file of a blank answer.
        QTest::newRow("answer in the output file")
            << "file" << answerWith({}) << "Failed to parse extractor output.";
        // The extractor's own error text reaches the task unchanged.
        QTest::newRow("reported failure")
            << "answer"
            << QJsonObject { { QStringLiteral("success"), false },
                   { QStringLiteral("error"), QStringLiteral("Sign in to confirm your age.") } }
            << "Sign in to confirm your age.";
        // success must be boolean true; the string "yes" counts as failure, and with no error
        // field the generic text is used.
        QTest::newRow("failure without a text")
            << "answer" << QJsonObject { { QStringLiteral("success"), QStringLiteral("yes") } }
            << "Extraction failed.";
        QTest::newRow("no formats") << "answer" << answerWith({}) << "No suitable formats found.";
        // A format with any link that is not http is dropped: the file URL rules out the first,
        // and the ftp audio rules out the second despite its http video.
        QTest::newRow("only non-http streams")
            << "answer"
            << answerWith({ format(QStringLiteral("720p"), QStringLiteral("file:///etc/passwd"), QString(),
                                QStringLiteral("mp4")),
                   format(QStringLiteral("480p"), QStringLiteral("http://127.0.0.1:9/v"),
                       QStringLiteral("ftp://127.0.0.1/a"), QStringLiteral("mp4")) })
            << "No suitable formats found.";
    }

    void extractorFailures()
    {
        QFETCH(QString, mode);
        QFETCH(QJsonObject, answer);
        QFETCH(QString, error);
        auto app = headlessController();
        installExtractor(mode, answer);
        // Creating the resolver first lets its timeout be lowered before the task starts.
        emit app->engine->requestResolveYoutubeTask(0); // makes the resolver
        auto *resolver = app->findChild<VideoResolver *>();
        QVERIFY(resolver);
        resolver->setTimeoutMs(500);
        QSignalSpy finished(app->engine, &DownloadEngine::taskFinished);
        const QString dir
            = freshDir(QStringLiteral("videoresolve"), QString::fromLatin1(QTest::currentDataTag()));
        Snapshot seen;
        const qint64 id = startVideoTask(*app, dir, QStringLiteral("720p"), &seen);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        // The second argument of taskFinished is the success flag.
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QCOMPARE(seen.status, int(DownloadTask::Failed));
        QCOMPARE(seen.errorText, error);
        // The killed run's report changes nothing more.
        QTRY_VERIFY_WITH_TIMEOUT(app->resolveProcesses.isEmpty(), 10000);
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
        // loadTask returns a task the caller owns, so unique_ptr frees it.
        const std::unique_ptr<DownloadTask> stored(app->database->loadTask(id));
        QCOMPARE(stored->status, int(DownloadTask::Failed));
        QCOMPARE(stored->errorText, error);
        // The page and the cookies reached the extractor; no output file is left behind.
        const QByteArray calls = readAll(dataDir() + QStringLiteral("/fake_calls"));
        // The fake extractor appends the page and the cookies, separated by a tab, to fake_calls.
        QVERIFY2(calls.contains(QByteArray(kPage) + "\tcookies=SID=1"), calls.constData());
        // Each run's output file is removed, whether or not it was read.
        QCOMPARE(
            QDir(dataDir()).entryList({ QStringLiteral("extractor_output*") }, QDir::Files), QStringList());
    }

    // An extractor that exists but cannot be started fails the task instead of leaving it waiting;
    // the text is in the user's language.
    void unstartableExtractorFails()
    {
        auto app = headlessController();
        // The language is switched before the task starts, so the failure text must come out
        // translated.
        app->setLanguage(QStringLiteral("ar"));
        installExtractor(QStringLiteral("answer"));
        // Without the execute bit the file is present but cannot be started.
        QVERIFY(QFile::setPermissions(
            dataDir() + QStringLiteral("/tools/extractor"), QFile::ReadOwner | QFile::WriteOwner));
        QSignalSpy finished(app->engine, &DownloadEngine::taskFinished);
        Snapshot seen;
        startVideoTask(*app, freshDir(QStringLiteral("videoresolve"), QStringLiteral("unstartable")),
            QStringLiteral("720p"), &seen);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(seen.status, int(DownloadTask::Failed));
        QCOMPARE(seen.errorText, QStringLiteral("تعذّر تشغيل أداة الاستخراج."));
        // No process is recorded for a run that never started.
        QVERIFY(app->resolveProcesses.isEmpty());
    }

    // A task paused while its extractor runs stays paused once the killed run reports.
    void pauseWhileResolving()
    {
        auto app = headlessController();
        installExtractor(QStringLiteral("hang"));
        QSignalSpy finished(app->engine, &DownloadEngine::taskFinished);
        Snapshot seen;
        const qint64 id = startVideoTask(*app,
            freshDir(QStringLiteral("videoresolve"), QStringLiteral("pause")), QStringLiteral("720p"), &seen);
        // Waits until the run is recorded and its process is Running, so the pause hits a live
        // extractor.
        QTRY_VERIFY_WITH_TIMEOUT(app->resolveProcesses.contains(id), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(app->resolveProcesses.value(id)->state(), QProcess::Running, 10000);
        // Pausing ends the extractor run; the resolver must not turn its report into a failure.
        app->engine->pauseTask(id);
        QTRY_VERIFY_WITH_TIMEOUT(app->resolveProcesses.isEmpty(), 10000);
        // After the killed run's report has had time to arrive, the task must still be Paused and
        // no finish may have been emitted.
        QTest::qWait(100);
        QCOMPARE(app->engine->task(id)->status, int(DownloadTask::Paused));
        QCOMPARE(finished.size(), 0);
    }

    void missingExtractorFails()
    {
        // No extractor is installed in this test, so the task ends quickly and no process is
        // recorded.
        auto app = headlessController();
        QSignalSpy finished(app->engine, &DownloadEngine::taskFinished);
        const QString dir = freshDir(QStringLiteral("videoresolve"), QStringLiteral("missing"));
        Snapshot seen;
        startVideoTask(*app, dir, QStringLiteral("720p"), &seen);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(seen.errorText, QStringLiteral("extractor not found."));
        QVERIFY(app->resolveProcesses.isEmpty());
    }

    // The whole road: resolved, both streams downloaded, merged, verified.
    void mergesBothStreams_data()
    {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("acodec");
        QTest::addColumn<QString>("finalName");
        // acodec is the codec string the extractor reports for the audio; finalName is the file
        // name expected once the container extension is applied.
        QTest::newRow("H.264 and AAC into MP4") << "v.mp4"
                                                << "a.m4a"
                                                << "mp4"
                                                << "mp4a.40.2"
                                                << "clip.mp4";
        QTest::newRow("VP9 and Opus into WebM") << "v.webm"
                                                << "a.webm"
                                                << "webm"
                                                << "opus"
                                                << "clip.webm";
        // An extension that is no plain extension is ignored; the name stays in the folder.
        QTest::newRow("hostile extension ignored") << "v.mp4"
                                                   << "a.m4a"
                                                   << "../../x"
                                                   << "aac"
                                                   << "clip.mp4";
    }

    void mergesBothStreams()
    {
        QFETCH(QString, video);
        QFETCH(QString, audio);
        QFETCH(QString, ext);
        QFETCH(QString, acodec);
        QFETCH(QString, finalName);
        auto app = headlessController();
        // The vcodec string follows the container of the video clip.
        const QString vcodec = video.endsWith(QLatin1String(".webm")) ? QStringLiteral("vp09.00.10.08")
                                                                      : QStringLiteral("avc1.4d401e");
        // The Audio only entry comes first, so Best Available has to pass over it to reach the
        // 720p entry.
        installExtractor(QStringLiteral("answer"),
            answerWith({ format(QStringLiteral("Audio only"), url("a.m4a"), QString(), QStringLiteral("m4a")),
                format(QStringLiteral("720p"), server.url(QLatin1Char('/') + video),
                    server.url(QLatin1Char('/') + audio), ext, vcodec, acodec) }));
        QSignalSpy finished(app->engine, &DownloadEngine::taskFinished);
        const QString dir
            = freshDir(QStringLiteral("videoresolve"), QString::fromLatin1(QTest::currentDataTag()));
        Snapshot seen;
        // Best Available is replaced by the quality actually chosen, which videoFormatId then
        // holds.
        startVideoTask(*app, dir, QStringLiteral("Best Available"), &seen);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QVERIFY2(finished.at(0).at(1).toBool(), qPrintable(seen.errorText));
        QCOMPARE(seen.status, int(DownloadTask::Completed));
        // The file name takes the chosen container's extension: clip.webm for WebM, and clip.mp4
        // unchanged for MP4 or for an extension that is rejected.
        QCOMPARE(seen.fileName, finalName);
        QCOMPARE(seen.videoFormatId, QStringLiteral("720p"));
        QCOMPARE(streamKinds(dir + QLatin1Char('/') + finalName), QStringLiteral("video,audio"));
        // Only the final file remains in the folder: the temporary streams and the merge output
        // are gone.
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList { finalName });
        // Every ffmpeg child that ended left the journal.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(DownloadEngine::mergeJournalPath()), QByteArray(), 5000);
        QVERIFY(QFile::exists(DownloadEngine::mergeJournalPath()));
        // No file starting with x appears beside the task folder, so the path in ext was not used.
        QCOMPARE(QDir(dir + QStringLiteral("/..")).entryList({ QStringLiteral("x*") }, QDir::Files),
            QStringList());
    }

    // A social-site video in VP9 is swapped for the best H.264 format not above its height, and the
    // merge re-encodes it into an MP4 that plays everywhere.
    void socialVideoBecomesH264()
    {
        auto app = headlessController();
        // 1080p is a VP9 and Opus WebM; of the H.264 formats, 1440p is above 1080p and 720p is the
        // highest at or below it, so 720p is expected.
        installExtractor(QStringLiteral("answer"),
            answerWith({ format(QStringLiteral("1080p"), url("v.webm"), url("a.webm"), QStringLiteral("webm"),
                             QStringLiteral("vp9"), QStringLiteral("opus")),
                format(QStringLiteral("1440p"), url("v.mp4"), url("a.m4a"), QStringLiteral("mp4")),
                format(QStringLiteral("720p"), url("v.mp4"), url("a.m4a"), QStringLiteral("mp4")),
                format(QStringLiteral("480p"), url("v.mp4"), url("a.m4a"), QStringLiteral("mp4")) }));
        QSignalSpy finished(app->engine, &DownloadEngine::taskFinished);
        const QString dir = freshDir(QStringLiteral("videoresolve"), QStringLiteral("social"));
        // The social-site address decides the H.264 swap; this task has no cookies.
        const qint64 id = app->engine->addTask(QStringLiteral("https://www.tiktok.com/@someone/video/42"),
            QStringLiteral("clip.mp4"), dir, false);
        app->engine->task(id)->videoFormatId = QStringLiteral("Best Available");
        Snapshot seen;
        seen.watch(app->engine, id);
        app->engine->startTask(id);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QVERIFY2(finished.at(0).at(1).toBool(), qPrintable(seen.errorText));
        QCOMPARE(seen.videoFormatId, QStringLiteral("720p"));
        QByteArray codecs;
        QVERIFY(runTool(QStringLiteral("ffprobe"),
            { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                QStringLiteral("stream=codec_name"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                dir + QStringLiteral("/clip.mp4") },
            &codecs));
        // ffprobe prints one codec per line: h264 video, then aac audio.
        QCOMPARE(codecs.trimmed(), QByteArray("h264\naac"));
    }

    // Pausing a merge ends ffmpeg, leaves the task paused without a finish, removes the partial
    // merge output and drops the child from the journal.
    void pauseDuringMerge()
    {
        resetControllerState();
        const QString dir = freshDir(QStringLiteral("videoresolve"), QStringLiteral("pausemerge"));
        // A standalone engine with its own StreamMerger and no controller, so the merge is driven
        // directly.
        DownloadEngine engine;
        engine.setMediaSteps(new StreamMerger(&engine));
        QSignalSpy finished(&engine, &DownloadEngine::taskFinished);
        auto *task = new DownloadTask;
        // The id is needed by pauseTask below.
        task->id = 7;
        task->fileName = QStringLiteral("clip.mp4");
        task->savePath = dir;
        task->isVideoDownload = true;
        task->audioUrl = QStringLiteral("http://127.0.0.1:9/audio");
        task->tempVideoPath = task->fullPath() + QStringLiteral(".video");
        // Both temporary paths are named after the final file, as the engine names them.
        task->tempAudioPath = task->fullPath() + QStringLiteral(".audio");
        // Pipes nobody writes: ffmpeg waits on them until it is ended.
        for (const QString &pipe : { task->tempVideoPath, task->tempAudioPath })
            QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        engine.adoptTask(task);
        // finalize starts the merge of the two temporary streams, so the task is Merging at once.
        engine.finalizeTask(task);
        QCOMPARE(task->status, int(DownloadTask::Merging));
        // A non-empty journal shows that ffmpeg was started and recorded.
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(DownloadEngine::mergeJournalPath()).trimmed().isEmpty(), 10000);
        // Pausing ends ffmpeg, which is blocked on the pipes, and sets the task to Paused.
        engine.pauseTask(7);
        QCOMPARE(task->status, int(DownloadTask::Paused));
        // Ending the child removes it from the journal.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(DownloadEngine::mergeJournalPath()).trimmed(), QByteArray(), 10000);
        // The wait gives ffmpeg's exit report time to arrive; it must neither finish the task nor
        // change its state.
        QTest::qWait(50);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(task->status, int(DownloadTask::Paused));
        // .qvmux.mp4 is the merge's partial output; after a pause it must not be left.
        QVERIFY(!QFile::exists(task->fullPath() + QStringLiteral(".qvmux.mp4")));
    }

    // Concurrent runs of the extractor each have an output file of their own for a blank answer,
    // which the run that asks for it reads and every run removes.
    void outputFilePerRun()
    {
        resetControllerState();
        installExtractor(QStringLiteral("file"), QJsonObject { { QStringLiteral("success"), true } });
        // The invocation is found where installExtractor put the fake script.
        const qv::media::ExtractorInvocation invocation = qv::media::findExtractorInvocation();
        QVERIFY(qv::media::isStartableProgram(invocation.program));
        // The third argument is null here, and then no EXTRACTOR_COOKIES is set in the
        // environment.
        QProcess *first = qv::media::startExtractor(invocation, { QLatin1String(kPage) }, nullptr, this);
        QProcess *second = qv::media::startExtractor(invocation, { QLatin1String(kPage) }, nullptr, this);
        // Each run gets its own EXTRACTOR_OUTPUT_FILE, so two concurrent runs cannot overwrite
        // each other's answer.
        QVERIFY(first->processEnvironment().value(QStringLiteral("EXTRACTOR_OUTPUT_FILE"))
            != second->processEnvironment().value(QStringLiteral("EXTRACTOR_OUTPUT_FILE")));
        QVERIFY(!first->processEnvironment().contains(QStringLiteral("EXTRACTOR_COOKIES")));
        // startExtractor hands back a prepared process; the caller starts it.
        first->start();
        second->start();
        QVERIFY(first->waitForFinished(10000));
        QVERIFY(second->waitForFinished(10000));
        // The last argument says whether the output file may be read: with true the file's answer
        // counts, with false the blank standard output is Unreadable.
        const qv::media::ExtractorAnswer read
            = qv::media::readExtractorAnswer(first, first->exitStatus(), true);
        QCOMPARE(read.kind, qv::media::ExtractorAnswer::Answered);
        const qv::media::ExtractorAnswer ignored
            = qv::media::readExtractorAnswer(second, second->exitStatus(), false);
        QCOMPARE(ignored.kind, qv::media::ExtractorAnswer::Unreadable);
        // Both output files are gone, the one that was read and the one that was ignored.
        QCOMPARE(
            QDir(dataDir()).entryList({ QStringLiteral("extractor_output*") }, QDir::Files), QStringList());
        // The processes have this as parent but are deleted here, so they do not outlive the test
        // function.
        delete first;
        delete second;
    }

    // Extracting a task's streams again: the same quality keeps its partial data and probes the new
    // link; another quality (a "Best Available" request always counts as one) starts from zero.
    void reextraction_data()
    {
        QTest::addColumn<QString>("quality");
        QTest::addColumn<bool>("kept");
        // The same quality as the 720p the extractor offers, so partial data is kept.
        QTest::newRow("same quality") << "720p" << true;
        // Best Available always counts as another quality, so everything is reset.
        QTest::newRow("best available") << "Best Available" << false;
    }

    void reextraction()
    {
        QFETCH(QString, quality);
        QFETCH(bool, kept);
        auto app = headlessController();
        installExtractor(QStringLiteral("answer"),
            answerWith(
                { format(QStringLiteral("720p"), url("v.mp4"), url("a.m4a"), QStringLiteral("mp4")) }));
        // Creating the resolver first makes it available to connect to before the real request.
        emit app->engine->requestResolveYoutubeTask(0); // makes the resolver
        auto *resolver = app->findChild<VideoResolver *>();
        const QString dir
            = freshDir(QStringLiteral("videoresolve"), QString::fromLatin1(QTest::currentDataTag()));
        const qint64 id = app->engine->addTask(QLatin1String(kPage), QStringLiteral("clip.mp4"), dir, false);
        DownloadTask *task = app->engine->task(id);
        task->videoFormatId = quality;
        task->isVideoDownload = true;
        // The task is made to look part-downloaded: 4000 bytes planned in segments, four partial
        // files, and one earlier re-extraction already counted.
        task->totalBytes = 4000;
        task->tempVideoPath = task->fullPath() + QStringLiteral(".video");
        task->tempAudioPath = task->fullPath() + QStringLiteral(".audio");
        task->segments = DownloadEngine::planSegments(4000, true, false);
        task->setProperty(qv::taskflag::kReextractCount, 1);
        const QStringList files = { task->fullPath() + QStringLiteral(".part"),
            task->fullPath() + QStringLiteral(".part.meta"), task->tempVideoPath, task->tempAudioPath };
        for (const QString &file : files)
            QVERIFY(writeAll(file, "partial"));
        // Preparing is the state the resolver works on.
        task->status = DownloadTask::Preparing;
        bool decided = false;
        int segments = -1;
        qint64 total = -1;
        bool reprobe = false;
        QStringList left;
        // Only the first taskChanged for this task is recorded, which captures the state as the
        // resolver left it.
        connect(resolver, &VideoResolver::taskChanged, this, [&](qint64 changed) {
            if (changed != id || decided)
                return;
            decided = true;
            segments = task->segments.size();
            total = task->totalBytes;
            reprobe = task->property(qv::taskflag::kReprobeOnResume).toBool();
            for (const QString &file : files) {
                if (QFile::exists(file))
                    left << file;
            }
        });
        // This is the re-extraction being tested.
        emit app->engine->requestResolveYoutubeTask(id);
        QTRY_VERIFY_WITH_TIMEOUT(decided, 10000);
        // When kept, the segments, the total of 4000 and all four files survive and the new link
        // is probed on resume; otherwise there are no segments, the total is 0 and no file is
        // left.
        QCOMPARE(reprobe, kept);
        QCOMPARE(segments > 0, kept);
        QCOMPARE(total, kept ? 4000 : 0);
        QCOMPARE(left, kept ? files : QStringList());
    }

    // Merge progress from ffmpeg's "time=" entries, as a percentage of the media's duration.
    void mergeProgress_data()
    {
        QTest::addColumn<QByteArray>("output");
        // The duration in seconds is stored on the task; progress is the expected mergeProgress,
        // or -1 when it was never set.
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("progress");
        // 90.5 s of 180 s is 50.3 percent, reported as 50.
        QTest::newRow("half way") << QByteArray("frame=1 time=00:01:30.50 bitrate=1") << 180.0 << 50;
        // The \r-separated second entry counts: 120 s of 180 s is 66.7 percent, rounded to 67.
        QTest::newRow("the last entry counts")
            << QByteArray("time=00:00:10.00 x\rtime=00:02:00.00 bitrate") << 180.0 << 67;
        // 190 s is past the 180 s duration but is capped at 99; only the merge's end gives 100.
        QTest::newRow("never 100 before the end") << QByteArray("time=00:03:10.00 speed") << 180.0 << 99;
        QTest::newRow("time not known") << QByteArray("time=N/A bitrate=N/A speed") << 180.0 << -1;
        // "00:01" lacks the seconds part, so no time is parsed.
        QTest::newRow("entry cut short") << QByteArray("time=00:01") << 180.0 << -1;
        // A time is parsed, but with no duration no percentage can be formed.
        QTest::newRow("no duration") << QByteArray("time=00:01:30.50 bitrate") << 0.0 << -1;
    }

    void mergeProgress()
    {
        QFETCH(QByteArray, output);
        QFETCH(double, duration);
        QFETCH(int, progress);
        DownloadEngine engine;
        auto *task = new DownloadTask;
        task->id = 3;
        // updateMergeProgress reads the duration from this property.
        task->setProperty(qv::taskflag::kDuration, duration);
        engine.adoptTask(task);
        double seconds = 0;
        // When no time is parsed, the progress is never updated, so -1 is the task's starting
        // value.
        if (StreamMerger::lastTimePosition(output, &seconds))
            engine.updateMergeProgress(3, seconds);
        QCOMPARE(task->mergeProgress, progress);
    }

    // A stream ffmpeg cannot read fails the merge with its exit code; the streams stay.
    void brokenStreamFailsMerge()
    {
        auto app = headlessController();
        installExtractor(QStringLiteral("answer"),
            answerWith(
                { format(QStringLiteral("720p"), url("broken"), url("a.m4a"), QStringLiteral("mp4")) }));
        QSignalSpy finished(app->engine, &DownloadEngine::taskFinished);
        Snapshot seen;
        startVideoTask(*app, freshDir(QStringLiteral("videoresolve"), QStringLiteral("brokenmerge")),
            QStringLiteral("720p"), &seen);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(seen.status, int(DownloadTask::Failed));
        // /broken makes ffmpeg exit with code 1, and the error text begins with that code.
        QVERIFY2(seen.errorText.startsWith(QLatin1String("FFmpeg merging failed with exit code 1")),
            qPrintable(seen.errorText));
        // A failed merge keeps both downloaded streams and removes its partial output.
        QVERIFY(QFile::exists(seen.tempVideoPath));
        QVERIFY(QFile::exists(seen.tempAudioPath));
        QVERIFY(!QFile::exists(seen.fullPath + QStringLiteral(".qvmux.mp4")));
    }

    // With quality fallback off a failing quality is not swapped for another; with it on the task
    // goes back to resolution with the quality excluded and its partial data gone.
    void qualityFallbackSetting()
    {
        auto app = headlessController();
        const QString dir = freshDir(QStringLiteral("videoresolve"), QStringLiteral("fallbacksetting"));
        const qint64 id = app->engine->addTask(QLatin1String(kPage), QStringLiteral("clip.mp4"), dir, false);
        DownloadTask *task = app->engine->task(id);
        task->videoFormatId = QStringLiteral("1080p");
        // The task's link is a stream address; a fallback must set it back to the page.
        task->url = url("v.mp4");
        QVERIFY(writeAll(task->fullPath() + QStringLiteral(".part"), "partial"));
        QSignalSpy resolves(app->engine, &DownloadEngine::requestResolveYoutubeTask);
        app->setAllowQualityFallback(false);
        // With fallback off, the call refuses and changes nothing: no failed formats, the partial
        // file stays and no resolve is requested.
        QVERIFY(!app->engine->tryQualityFallback(task));
        QCOMPARE(task->property(qv::taskflag::kFailedFormats).toStringList(), QStringList());
        QVERIFY(QFile::exists(task->fullPath() + QStringLiteral(".part")));
        QCOMPARE(resolves.size(), 0);
        app->setAllowQualityFallback(true);
        // With fallback on, 1080p is recorded as failed, one automatic retry is counted, the link
        // goes back to the page, the partial file is removed and one resolve is requested.
        QVERIFY(app->engine->tryQualityFallback(task));
        QCOMPARE(task->property(qv::taskflag::kFailedFormats).toStringList(), words("1080p"));
        QCOMPARE(task->property(qv::taskflag::kAutoRetryCount).toInt(), 1);
        QCOMPARE(task->url, QLatin1String(kPage));
        QVERIFY(!QFile::exists(task->fullPath() + QStringLiteral(".part")));
        QCOMPARE(resolves.size(), 1);
    }

    // The merge's command line per container and codec.
    void mergeArguments_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("audioCodec");
        QTest::addColumn<bool>("remux");
        QTest::addColumn<QString>("expected");
        // The container follows the final suffix, not the WEBM inside the name, and codec names
        // match without regard to case.
        QTest::newRow("WebM, OPUS in capitals copies")
            << "f.WEBM.qvmux.webm"
            << "OPUS" << false << "-c:v copy -c:a copy f.WEBM.qvmux.webm";
        // Vorbis in a WebM is re-encoded with libopus.
        QTest::newRow("WebM, vorbis becomes Opus")
            << "f.qvmux.webm"
            << "vorbis" << false << "-c:v copy -c:a libopus f.qvmux.webm";
        // The H.264 remux applies only to MP4; a WebM keeps its video as it is.
        QTest::newRow("WebM ignores the H.264 remux") << "f.qvmux.webm"
                                                      << "opus" << true << "-c:v copy -c:a copy f.qvmux.webm";
        // MP4 output always gets +faststart.
        QTest::newRow("MP4, aac copies")
            << "f.qvmux.mp4"
            << "aac" << false << "-c:v copy -c:a copy -movflags +faststart f.qvmux.mp4";
        // Only the plain aac name is copied into MP4; mp4a.40.2 is re-encoded with aac.
        QTest::newRow("MP4, mp4a.40.2 is re-encoded")
            << "f.qvmux.mp4"
            << "mp4a.40.2" << false << "-c:v copy -c:a aac -movflags +faststart f.qvmux.mp4";
        QTest::newRow("MP4 remux to H.264")
            << "f.qvmux.mp4"
            << "aac" << true
            << "-c:v libx264 -preset veryfast -crf 23 -profile:v main -pix_fmt yuv420p -c:a copy -movflags "
               "+faststart f.qvmux.mp4";
    }

    void mergeArguments()
    {
        QFETCH(QString, output);
        QFETCH(QString, audioCodec);
        QFETCH(bool, remux);
        QFETCH(QString, expected);
        const QStringList args = StreamMerger::mergeArguments(
            QStringLiteral("v"), QStringLiteral("a"), output, audioCodec, remux);
        // Each command starts with -y, then the video and the audio inputs in that order.
        QCOMPARE(args.join(QLatin1Char(' ')), QStringLiteral("-y -i v -i a ") + expected);
        // The watchdog is pinned at two sizes, one a hundred times the other, so any change to how
        // it scales shows up here.
        QCOMPARE(StreamMerger::watchdogMs(10000000), 600000);
        QCOMPARE(StreamMerger::watchdogMs(1000000000), 19561000);
    }

    // A quality whose merged file lacks a stream falls back to the next one, downloaded afresh;
    // with every quality broken the budget ends in a failure. Quality fallback being off does not
    // stop these retries.
    void verificationFallsBack_data()
    {
        // broken is how many leading qualities get an audio clip as their video, so their merges
        // lack a video stream; 5 breaks all of them.
        QTest::addColumn<int>("broken");
        QTest::addColumn<bool>("completes");
        QTest::newRow("first quality broken") << 1 << true;
        QTest::newRow("every quality broken") << 5 << false;
    }

    void verificationFallsBack()
    {
        QFETCH(int, broken);
        QFETCH(bool, completes);
        auto app = headlessController();
        // Verification retries must happen even with quality fallback off.
        app->setAllowQualityFallback(false);
        const QStringList labels = words("1080p,720p,480p,360p,240p");
        QJsonArray formats;
        // The query strings make each quality's links distinct, so requestCount can tell which
        // quality was fetched.
        for (int i = 0; i < labels.size(); ++i) {
            // Two audio streams merge into a file without video.
            const QString video = i < broken ? url("a.m4a") + QStringLiteral("?q=") + labels.at(i)
                                             : url("v.mp4") + QStringLiteral("?q=") + labels.at(i);
            formats.append(format(labels.at(i), video, url("a.m4a") + QStringLiteral("?a=") + labels.at(i),
                QStringLiteral("mp4")));
        }
        installExtractor(QStringLiteral("answer"), answerWith(formats));
        QSignalSpy finished(app->engine, &DownloadEngine::taskFinished);
        QSignalSpy resolves(app->engine, &DownloadEngine::requestResolveYoutubeTask);
        const QString dir
            = freshDir(QStringLiteral("videoresolve"), QString::fromLatin1(QTest::currentDataTag()));
        Snapshot seen;
        const qint64 id = startVideoTask(*app, dir, QStringLiteral("Best Available"), &seen);
        // Up to four resolves, downloads and merges may run, hence the long timeout.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
        const QStringList failed = seen.failedFormats;
        if (completes) {
            QVERIFY2(finished.at(0).at(1).toBool(), qPrintable(seen.errorText));
            // Only 1080p failed; 720p was downloaded afresh, merged and verified.
            QCOMPARE(failed, words("1080p"));
            QCOMPARE(seen.videoFormatId, QStringLiteral("720p"));
            QCOMPARE(streamKinds(seen.fullPath), QStringLiteral("video,audio"));
            // The fallback fetched the other quality's streams.
            QCOMPARE(server.requestCount((QStringLiteral("/a.m4a?a=720p")).toLatin1()) > 0, true);
            // Two resolves: the first one, and the one after 1080p failed verification.
            QCOMPARE(resolves.size(), 2);
        } else {
            QCOMPARE(finished.at(0).at(1).toBool(), false);
            QCOMPARE(seen.status, int(DownloadTask::Failed));
            QCOMPARE(seen.errorText, QStringLiteral("Verification failed: Missing video stream"));
            // The budget stops after four qualities: three automatic retries and four resolves,
            // and 240p is never tried.
            QCOMPARE(failed, (words("1080p,720p,480p,360p")));
            QCOMPARE(seen.autoRetries, 3);
            QCOMPARE(resolves.size(), 4);
            // Unlike a failed merge, a failed verification removes the temporary streams.
            QVERIFY(!QFile::exists(seen.tempVideoPath));
            QVERIFY(!QFile::exists(seen.tempAudioPath));
            const std::unique_ptr<DownloadTask> stored(app->database->loadTask(id));
            QCOMPARE(stored->status, int(DownloadTask::Failed));
            QCOMPARE(stored->errorText, seen.errorText);
        }
    }

    // An .mp3 download becomes a 320 kbit/s MP3; when ffmpeg cannot convert it, the received
    // audio stays under a name of its own.
    void convertsToMp3()
    {
        auto app = headlessController();
        QSignalSpy finished(app->engine, &DownloadEngine::taskFinished);
        const QString dir = freshDir(QStringLiteral("videoresolve"), QStringLiteral("mp3"));
        // This task is never passed to startTask, yet it is counted among the two finishes below.
        app->engine->addTask(url("a.m4a"), QStringLiteral("song.mp3"), dir, true);
        const qint64 broken = app->engine->addTask(url("broken"), QStringLiteral("noise.mp3"), dir, false);
        // The name of the kept raw file takes its extension from audioCodec: noise.opus.
        app->engine->task(broken)->audioCodec = QStringLiteral("opus");
        Snapshot seen;
        seen.watch(app->engine, broken);
        app->engine->startTask(broken);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
        QByteArray probe;
        QVERIFY(runTool(QStringLiteral("ffprobe"),
            { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                QStringLiteral("stream=codec_name,bit_rate"), QStringLiteral("-of"),
                QStringLiteral("csv=p=0"), dir + QStringLiteral("/song.mp3") },
            &probe));
        // A single MP3 stream at 320000 bit/s.
        QCOMPARE(probe.trimmed(), QByteArray("mp3,320000"));
        QCOMPARE(seen.status, int(DownloadTask::Failed));
        // The failure keeps the received bytes: all 4096 of them under noise.opus, with the new
        // name stored in the database as well.
        QCOMPARE(seen.errorText, QStringLiteral("FFmpeg transcoding failed. Fallback to raw format."));
        QCOMPARE(seen.fileName, QStringLiteral("noise.opus"));
        const std::unique_ptr<DownloadTask> stored(app->database->loadTask(broken));
        QCOMPARE(stored->fileName, QStringLiteral("noise.opus"));
        QCOMPARE(readAll(dir + QStringLiteral("/noise.opus")), QByteArray(4096, 'x'));
        QStringList left = QDir(dir).entryList(QDir::Files);
        left.sort();
        // Only the MP3 and the kept raw file are in the folder; no temporary file is left.
        QCOMPARE(left, (words("noise.opus,song.mp3")));
    }

    // Without ffmpeg nothing received is lost: the streams of a merge stay as they are, and the
    // audio of an MP3 download is kept under a name of its own.
    void missingFfmpegKeepsData()
    {
        auto app = headlessController();
        // A bare name is never looked up in the search path: it counts as no ffmpeg at all.
        app->engine->findChild<StreamMerger *>()->setFfmpegProgram(QStringLiteral("ffmpeg"));
        QSignalSpy finished(app->engine, &DownloadEngine::taskFinished);
        const QString dir = freshDir(QStringLiteral("videoresolve"), QStringLiteral("noffmpeg"));
        // This task is started explicitly below.
        const qint64 song = app->engine->addTask(url("a.m4a"), QStringLiteral("song.mp3"), dir, false);
        Snapshot seen;
        seen.watch(app->engine, song);
        app->engine->startTask(song);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(seen.status, int(DownloadTask::Failed));
        QCOMPARE(seen.errorText, QStringLiteral("FFmpeg not found. Cannot transcode to MP3."));
        // The received audio is kept unchanged under the .m4a name instead of the MP3 name.
        QCOMPARE(seen.fileName, QStringLiteral("song.m4a"));
        QCOMPARE(readAll(dir + QStringLiteral("/song.m4a")), media.value(QStringLiteral("a.m4a")));

        installExtractor(QStringLiteral("answer"),
            answerWith(
                { format(QStringLiteral("720p"), url("v.mp4"), url("a.m4a"), QStringLiteral("mp4")) }));
        Snapshot video;
        startVideoTask(*app, dir, QStringLiteral("720p"), &video);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
        // With no ffmpeg the merge fails, and both temporary streams keep exactly the bytes
        // served.
        QCOMPARE(video.errorText, QStringLiteral("FFmpeg executable not found. Merging failed."));
        QCOMPARE(readAll(video.tempVideoPath), media.value(QStringLiteral("v.mp4")));
        QCOMPARE(readAll(video.tempAudioPath), media.value(QStringLiteral("a.m4a")));
    }

    // The program killed while ffmpeg merges: the next start ends the orphaned ffmpeg and clears
    // the journal.
    void orphanedFfmpegIsReaped()
    {
        resetControllerState();
        const QString dir = freshDir(QStringLiteral("videoresolve"), QStringLiteral("orphan"));
        QProcess child;
        // A helper beside the test binary starts a merge in dir and prints the ffmpeg pid.
        child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/qv-merge-child"), { dir });
        QVERIFY(child.waitForStarted());
        QByteArray line;
        // Output is collected until a whole line has arrived, in the form "merging <pid>".
        QTRY_VERIFY_WITH_TIMEOUT((line += child.readAllStandardOutput()).contains('\n'), 20000);
        QVERIFY2(line.startsWith("merging "), line.constData());
        // mid(8) skips the eight characters of "merging " to reach the pid.
        const qint64 pid = line.mid(8).trimmed().toLongLong();
        QVERIFY(pid > 0);
        child.kill(); // SIGKILL: no clean-up of any kind
        QVERIFY(child.waitForFinished(10000));
        // The ffmpeg child outlives its killed parent, and the journal stays behind.
        QVERIFY(!processGone(pid));
        QVERIFY(QFile::exists(DownloadEngine::mergeJournalPath()));

        QTest::ignoreMessage(QtWarningMsg,
            qPrintable(QStringLiteral(
                "[DownloadEngine] Reaping orphaned ffmpeg PID %1 left by a previous abrupt exit.")
                           .arg(pid)));
        // Creating an engine reads the journal, ends each ffmpeg listed and removes the journal.
        DownloadEngine engine;
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 10000);
        QVERIFY(!QFile::exists(DownloadEngine::mergeJournalPath()));
    }

    // A journal naming a process id that now belongs to another program leaves that program alone.
    void reusedPidIsSpared()
    {
        resetControllerState();
        QProcess other;
        other.start(QStandardPaths::findExecutable(QStringLiteral("sleep")), { QStringLiteral("60") });
        QVERIFY(other.waitForStarted());
        // A journal line is a pid followed by a newline; here it names sleep, not an ffmpeg.
        QVERIFY(writeAll(DownloadEngine::mergeJournalPath(), QByteArray::number(other.processId()) + '\n'));
        {
            // Only the construction of the engine is needed; the scope ends it right away.
            DownloadEngine engine;
        }
        // The journal is cleared even though no listed process was ended.
        QVERIFY(!QFile::exists(DownloadEngine::mergeJournalPath()));
        // sleep is still running after 200 ms, so it was not killed.
        QVERIFY(!other.waitForFinished(200));
        QCOMPARE(other.state(), QProcess::Running);
        // The test ends the sleep itself so it does not outlive the run.
        other.kill();
        other.waitForFinished(5000);
    }
};

QV_TEST_GUI_MAIN(TestVideoResolve)
#include "tst_videoresolve.moc"
