// What the program knows about video sites: the URL patterns of their pages, which page a task's
// media comes from, their hosts, the subtitle page and the history's video id; and that the
// engine gets these answers only from the rules its owner hands it.

#include "testenv.h"

#include "engine/downloadengine.h"
#include "media/videosites.h"
#include "tasks/downloadtask.h"

using namespace qv::media;

// A data-driven QtTest case. Each `_data` slot fills a table, and its rows feed the slot of the
// same name without the suffix. So a new case is a new row, not a new slot.
class TestVideoSites : public QObject
{
    Q_OBJECT

private slots:
    // Watch and videoSite part ways for pages that belong to a video site but are not a single
    // watch page. The playlist row expects watch false and videoSite true, so taskIsYoutube
    // accepts more than isYoutubeWatchUrl does.
    void watchPages_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("watch");
        QTest::addColumn<bool>("videoSite"); // a task with this URL comes from a video site
        QTest::newRow("watch page") << "https://www.youtube.com/watch?v=a1" << true << true;
        QTest::newRow("short link") << "https://youtu.be/a1" << true << true;
        QTest::newRow("shorts") << "https://m.youtube.com/shorts/a1" << true << true;
        QTest::newRow("playlist") << "https://www.youtube.com/playlist?list=PL1" << false << true;
        QTest::newRow("social network") << "https://www.facebook.com/x/videos/1" << true << true;
        QTest::newRow("social watch link") << "https://fb.watch/abc/" << true << true;
        QTest::newRow("social short domain") << "https://fb.com/reel/1" << true << true;
        QTest::newRow("photo network") << "https://www.instagram.com/reel/1/" << true << true;
        QTest::newRow("short-video network") << "https://www.tiktok.com/@a/video/1" << true << true;
        QTest::newRow("any letter case") << "HTTPS://WWW.YOUTUBE.COM/WATCH?V=A1" << true << true;
        // The watch-link pattern is found anywhere in the string, not only at its start: here the
        // short link sits in a query parameter of another host and still counts.
        QTest::newRow("inside a query string")
            << "http://dl.test/get?src=https://youtu.be/a1" << true << true;
        QTest::newRow("empty") << "" << false << false;
        // A short-link host counts only with something after it. The bare host is neither a watch
        // page nor a video-site task.
        QTest::newRow("short-link host without a path") << "https://youtu.be" << false << false;
        QTest::newRow("channel page") << "https://www.youtube.com/channel/c1" << false << false;
        // The stream host passes isVideoHost in hosts, yet its URL alone makes no video-site task.
        // Only a page the task came from does, as the tasks rows show.
        QTest::newRow("stream host") << "https://rr1.googlevideo.com/videoplayback?id=1" << false << false;
        QTest::newRow("plain download") << "https://example.com/a.zip" << false << false;
    }

    // Both checks run on the same URL: first the free pattern test, then taskIsYoutube on a task
    // whose only field set is url. Neither originalUrl nor the headers play a part here.
    void watchPages()
    {
        QFETCH(QString, url);
        QFETCH(bool, watch);
        QFETCH(bool, videoSite);
        QCOMPARE(isYoutubeWatchUrl(url), watch);
        DownloadTask task;
        task.url = url;
        QCOMPARE(taskIsYoutube(&task), videoSite);
    }

    // The columns mirror DownloadTask fields. Reextract is the page youtubeReextractUrl should
    // hand back for extracting the media again, and is empty when there is none.
    void tasks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("originalUrl");
        QTest::addColumn<QString>("headersJson");
        QTest::addColumn<bool>("torrent");
        QTest::addColumn<bool>("videoSite");
        QTest::addColumn<QString>("reextract");
        const QString watch = QStringLiteral("https://www.youtube.com/watch?v=a1");
        const QString page = QStringLiteral("https://www.tiktok.com/@a/video/2");
        const QString stream = QStringLiteral("https://rr1.googlevideo.com/videoplayback?id=1");
        // Url holds the resolved stream and originalUrl the watch page. The task counts as a
        // video-site task through originalUrl, and that page is what re-extraction returns.
        QTest::newRow("resolved stream of a watch page") << stream << watch << "" << false << true << watch;
        // A "__qv_page_url" string in headersJson wins over originalUrl: the expected page is the
        // short-video page, even though originalUrl holds a watch page.
        QTest::newRow("the headers' page comes first")
            << stream << watch << QStringLiteral("{\"__qv_page_url\":\"%1\"}").arg(page) << false << true
            << page;
        // A value under that key that is not a string is ignored, and the lookup falls back to
        // originalUrl.
        QTest::newRow("a page given as a number is no page")
            << stream << watch << "{\"__qv_page_url\":5}" << false << true << watch;
        // Headers that parse as an array, or do not parse at all, name no page. With originalUrl
        // empty and a stream url, the task is no video-site task and nothing is returned.
        QTest::newRow("headers that are an array") << stream << ""
                                                   << "[\"x\"]" << false << false << "";
        QTest::newRow("headers that are no JSON") << stream << ""
                                                  << "{not json" << false << false << "";
        // With originalUrl empty, the headers' page alone makes the task a video-site task.
        QTest::newRow("only the headers name the page")
            << stream << "" << QStringLiteral("{\"__qv_page_url\":\"%1\"}").arg(watch) << false << true
            << watch;
        // A playlist url still makes a video-site task, but it yields no page to extract again.
        QTest::newRow("a playlist page cannot be extracted again")
            << "https://www.youtube.com/playlist?list=PL1"
            << ""
            << "" << false << true << "";
        // IsTorrent makes taskIsYoutube false even with a watch page in originalUrl, yet
        // youtubeReextractUrl still returns that page. The two answers do not depend on each
        // other.
        QTest::newRow("a torrent is never a video-site task")
            << "magnet:?xt=urn:btih:abc" << watch << "" << true << false << watch;
        QTest::newRow("plain download") << "https://example.com/a.zip"
                                        << "https://example.com/a.zip"
                                        << "" << false << false << "";
    }

    void tasks()
    {
        QFETCH(QString, url);
        QFETCH(QString, originalUrl);
        QFETCH(QString, headersJson);
        QFETCH(bool, torrent);
        QFETCH(bool, videoSite);
        QFETCH(QString, reextract);
        // Each row builds a fresh task. Only the four fields the row names are set; the rest keep
        // DownloadTask's defaults.
        DownloadTask task;
        task.url = url;
        task.originalUrl = originalUrl;
        task.headersJson = headersJson;
        task.isTorrent = torrent;
        QCOMPARE(taskIsYoutube(&task), videoSite);
        QCOMPARE(youtubeReextractUrl(&task), reextract);
        // A null task is checked in every row: taskIsYoutube gives false and youtubeReextractUrl
        // gives an empty string.
        QVERIFY(!taskIsYoutube(nullptr));
        QVERIFY(youtubeReextractUrl(nullptr).isEmpty());
    }

    // Each host meets two tests. IsVideoHost also takes the delivery and stream hosts, while
    // isAllowedExtractorHost takes only page hosts, so every delivery row expects true and then
    // false.
    void hosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("videoHost"); // pages or their streams (the intake)
        QTest::addColumn<bool>("extractor"); // accepted by the extractor
        QTest::newRow("main site") << "youtube.com" << true << true;
        QTest::newRow("main site, subdomain") << "m.youtube.com" << true << true;
        QTest::newRow("short links") << "youtu.be" << true << true;
        QTest::newRow("stream host") << "rr3---sn-a.googlevideo.com" << true << false;
        QTest::newRow("social network") << "www.facebook.com" << true << true;
        QTest::newRow("social watch links") << "fb.watch" << true << true;
        QTest::newRow("social short domain") << "fb.com" << true << true;
        QTest::newRow("social delivery") << "video.fbcdn.net" << true << false;
        QTest::newRow("photo network") << "www.instagram.com" << true << true;
        QTest::newRow("photo delivery") << "scontent.cdninstagram.com" << true << false;
        QTest::newRow("short-video network") << "www.tiktok.com" << true << true;
        QTest::newRow("short-video delivery 1") << "v16.tiktokcdn.com" << true << false;
        QTest::newRow("short-video delivery 2") << "v19.tiktokv.com" << true << false;
        QTest::newRow("short-video delivery 3") << "v16m.tiktokcdn-us.com" << true << false;
        // Matching goes by whole domain labels. Letters glued in front of the domain fail, and so
        // does the domain followed by another host's suffix.
        QTest::newRow("letters glued in front") << "notyoutube.com" << false << false;
        QTest::newRow("the domain as a subdomain elsewhere") << "youtube.com.evil.test" << false << false;
        QTest::newRow("other host") << "example.com" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }

    void hosts()
    {
        QFETCH(QString, host);
        QFETCH(bool, videoHost);
        QFETCH(bool, extractor);
        QCOMPARE(isVideoHost(host), videoHost);
        QCOMPARE(isAllowedExtractorHost(host), extractor);
        // The extractor's test takes any letter case; the intake hands its hosts lower-cased.
        QCOMPARE(isAllowedExtractorHost(host.toUpper()), extractor);
    }

    // YoutubePageUrl gives the page a task's subtitles come from. The rows check which pages
    // qualify, and that a qualifying header page comes before originalUrl.
    void subtitlePage_data()
    {
        QTest::addColumn<QString>("headersJson");
        QTest::addColumn<QString>("originalUrl");
        QTest::addColumn<QString>("page");
        QTest::newRow("watch page") << ""
                                    << "https://www.youtube.com/watch?v=a1"
                                    << "https://www.youtube.com/watch?v=a1";
        QTest::newRow("shorts") << ""
                                << "https://m.youtube.com/shorts/a1"
                                << "https://m.youtube.com/shorts/a1";
        // One character after the slash is enough for a short link to qualify, while a slash with
        // nothing after it gives no page.
        QTest::newRow("short link, two characters") << ""
                                                    << "https://youtu.be/a"
                                                    << "https://youtu.be/a";
        QTest::newRow("short link, a lone slash") << ""
                                                  << "https://youtu.be/"
                                                  << "";
        QTest::newRow("playlist") << ""
                                  << "https://www.youtube.com/playlist?list=PL1"
                                  << "";
        // The watchPages upper-case row passes isYoutubeWatchUrl, yet youtubePageUrl compares the
        // path with its letter case, so "/Watch" gives no page.
        QTest::newRow("path letter case counts") << ""
                                                 << "https://www.youtube.com/Watch?v=a1"
                                                 << "";
        // Only the main site's pages qualify here. A short-video page on a host the extractor
        // accepts gives an empty result.
        QTest::newRow("another allowed site") << ""
                                              << "https://www.tiktok.com/@a/video/1"
                                              << "";
        QTest::newRow("not an allowed host") << ""
                                             << "https://notyoutube.com/watch?v=1"
                                             << "";
        QTest::newRow("the headers' page first") << "{\"__qv_page_url\":\"https://youtu.be/b2\"}"
                                                 << "https://www.youtube.com/watch?v=a1"
                                                 << "https://youtu.be/b2";
        // A header page that does not qualify is passed over, and originalUrl is used instead.
        // Compare the tasks rows, where a header page of another site wins.
        QTest::newRow("a header page that is none") << "{\"__qv_page_url\":\"https://example.com/watch\"}"
                                                    << "https://www.youtube.com/watch?v=a1"
                                                    << "https://www.youtube.com/watch?v=a1";
    }

    void subtitlePage()
    {
        QFETCH(QString, headersJson);
        QFETCH(QString, originalUrl);
        QFETCH(QString, page);
        DownloadTask task;
        task.headersJson = headersJson;
        task.originalUrl = originalUrl;
        QCOMPARE(youtubePageUrl(&task), page);
    }

    // The rows expect the v parameter of a watch page, the segment after embed or v, and the first
    // path segment of a short link or of the other video host. Trailing parameters and extra
    // segments are dropped, and channels and other sites give an empty id.
    void historyVideoIds_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("id");
        QTest::newRow("watch page") << "https://www.youtube.com/watch?v=a1&t=3"
                                    << "a1";
        QTest::newRow("embed") << "https://www.youtube.com/embed/e2"
                               << "e2";
        QTest::newRow("old embed") << "https://youtube.com/v/e3"
                                   << "e3";
        QTest::newRow("channel") << "https://www.youtube.com/channel/c1"
                                 << "";
        QTest::newRow("short link") << "https://youtu.be/s4/extra?t=1"
                                    << "s4";
        QTest::newRow("other video host") << "https://vimeo.com/123/456"
                                          << "123";
        QTest::newRow("other site") << "https://www.tiktok.com/@a/video/1"
                                    << "";
        QTest::newRow("plain download") << "https://example.com/a.zip"
                                        << "";
    }

    void historyVideoIds()
    {
        QFETCH(QString, link);
        QFETCH(QString, id);
        QCOMPARE(historyVideoId(link), id);
    }

    // The engine knows no site itself: without rules every task is a plain download.
    void engineAsksTheRules()
    {
        DownloadEngine engine;
        DownloadTask task;
        task.url = QStringLiteral("https://rr1.googlevideo.com/videoplayback?id=1");
        task.originalUrl = QStringLiteral("https://www.youtube.com/watch?v=a1");
        // With no rules set, every query answers no, even for a task whose originalUrl is a watch
        // page.
        QVERIFY(!engine.taskIsYoutube(&task));
        QVERIFY(engine.youtubeReextractUrl(&task).isEmpty());
        QVERIFY(!engine.isYoutubeWatchUrl(task.originalUrl));
        QVERIFY(!engine.isYoutubeReextractable(&task));

        // After the rules are set, the same task reads as a video-site task, and its originalUrl
        // becomes the page to extract again.
        engine.setVideoSiteRules(&engineRules());
        QVERIFY(engine.taskIsYoutube(&task));
        QCOMPARE(engine.youtubeReextractUrl(&task), task.originalUrl);
        QVERIFY(engine.isYoutubeWatchUrl(task.originalUrl));
        QVERIFY(engine.isYoutubeReextractable(&task));
    }
};

QV_TEST_MAIN(TestVideoSites)
#include "tst_videosites.moc"
