// What the program does while it carries no extractor program and no ffmpeg steps: the
// extractor runs end at once with a failure the window can show, a video task waiting for its
// media URLs fails with the reason, and a download that needs ffmpeg fails without losing its
// data. These are the promises of the members that wait for the media side; its own work
// replaces this file.

#include "testenv.h"

#include "app/appcontroller.h"
#include "controllerfixture.h"
#include "engine/downloadengine.h"
#include "enginerecorder.h"
#include "enginetestaccess.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QSignalSpy>

#include <memory>

using namespace qv::test;

class TestPlaceholdersMedia : public QObject
{
    Q_OBJECT

private slots:
    // Without an extractor nothing claims to have worked.
    void extractorRunsFail()
    {
        auto app = headlessController();
        QSignalSpy failed(app.get(), &AppController::videoExtractionFailed);
        QSignalSpy updated(app.get(), &AppController::ytDlpUpdateCompleted);
        QSignalSpy subtitles(app.get(), &AppController::subtitlesDownloaded);
        app->startVideoExtraction(QStringLiteral("https://127.0.0.1:9/watch?v=1"));
        app->updateYtDlp();
        app->fetchSubtitles(
            QStringLiteral("https://127.0.0.1:9/watch?v=1"), QStringLiteral("en"), QStringLiteral("x"));
        QCOMPARE(failed.size(), 1);
        QVERIFY(!failed.at(0).at(0).toString().isEmpty());
        QCOMPARE(updated.size(), 1);
        QCOMPARE(updated.at(0).at(0).toBool(), false);
        QCOMPARE(subtitles.size(), 1);
        QCOMPARE(subtitles.at(0).at(0).toBool(), false);

        const qint64 before = app->database->getNextTaskId();
        app->startVideoDownload(QStringLiteral("Clip"), QStringLiteral("http://127.0.0.1:9/v.mp4"),
            QStringLiteral("http://127.0.0.1:9/a.m4a"), QStringLiteral("mp4"), QDir::tempPath(), QString());
        QCOMPARE(app->database->getNextTaskId(), before);
        QVERIFY(app->engine->liveTaskIds().isEmpty());
    }

    // A video task asking for its media URLs fails with the reason instead of waiting forever.
    void videoTaskWithoutExtractorFails()
    {
        auto app = headlessController();
        DownloadTask *task = makeTestTask(60, DownloadTask::Preparing, 0);
        EngineTestAccess::register_(*app->engine, task);
        app->database->saveTask(task);
        task->isVideoDownload = true;
        QSignalSpy finished(app->engine, &DownloadEngine::taskFinished);
        emit app->engine->requestResolveYoutubeTask(60);
        QCOMPARE(task->status, int(DownloadTask::Preparing)); // not while the engine announces it
        // The engine ends the task and lets it go: from here on only the store and the signal speak.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(finished.at(0).at(0).toLongLong(), 60);
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        const std::unique_ptr<DownloadTask> stored(app->database->loadTask(60));
        QCOMPARE(stored->status, int(DownloadTask::Failed));
        QVERIFY(!stored->errorText.isEmpty());
    }

    // A download that needs ffmpeg fails with the reason; what it received stays on disk.
    void ffmpegStepsFail_data()
    {
        QTest::addColumn<bool>("separateStreams");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("reason");
        QTest::newRow("merging separate streams")
            << true << "clip.mp4"
            << "Merging separate video and audio streams is not available in this build.";
        QTest::newRow("MP3 conversion") << false << "song.mp3"
                                        << "MP3 conversion is not available in this build.";
    }

    void ffmpegStepsFail()
    {
        QFETCH(bool, separateStreams);
        QFETCH(QString, fileName);
        QFETCH(QString, reason);
        const QString dir
            = freshDir(QStringLiteral("placeholders"), QString::fromLatin1(QTest::currentDataTag()));
        DownloadEngine engine;
        EngineRecorder rec(&engine);
        auto *task = new DownloadTask;
        task->id = 4;
        task->fileName = fileName;
        task->savePath = dir;
        task->totalBytes = 6;
        QStringList kept;
        if (separateStreams) {
            task->isVideoDownload = true;
            task->audioUrl = QStringLiteral("http://127.0.0.1:9/a.m4a");
            task->tempVideoPath = task->fullPath() + QStringLiteral(".video");
            task->tempAudioPath = task->fullPath() + QStringLiteral(".audio");
            kept << task->tempVideoPath << task->tempAudioPath;
        } else {
            kept << task->fullPath() + QStringLiteral(".part");
        }
        for (const QString &file : std::as_const(kept))
            QVERIFY(writeAll(file, "stream"));
        EngineTestAccess::register_(engine, task);

        QTest::ignoreMessage(
            QtWarningMsg, qPrintable(QStringLiteral("[DownloadEngine] Task 4 not completing — ") + reason));
        engine.finalizeTask(task);
        QCOMPARE(task->status, int(DownloadTask::Failed));
        QCOMPARE(task->errorText, reason);
        QCOMPARE(rec.finishedResult(4), 0);
        for (const QString &file : std::as_const(kept))
            QCOMPARE(readAll(file), QByteArray("stream"));
        QVERIFY(!QFile::exists(task->fullPath()));
    }

    // The window shows these failures in the user's language.
    void failuresAreTranslated()
    {
        auto app = headlessController();
        app->setLanguage(QStringLiteral("ar"));
        QSignalSpy failed(app.get(), &AppController::videoExtractionFailed);
        QSignalSpy updated(app.get(), &AppController::ytDlpUpdateCompleted);
        app->startVideoExtraction(QStringLiteral("https://127.0.0.1:9/watch?v=1"));
        app->updateYtDlp();
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("استخراج الفيديو غير متوفر في هذا الإصدار."));
        QCOMPARE(
            updated.at(0).at(1).toString(), QStringLiteral("لا توجد أداة استخراج لتحديثها في هذا الإصدار."));
    }
};

QV_TEST_GUI_MAIN(TestPlaceholdersMedia)
#include "tst_placeholders_media.moc"
