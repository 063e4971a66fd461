/*
 * Checks which feature badges WhatsNew lists, using the stored last-run build and the per-feature
 * seen flags, and checks that AppController passes those badges on. Before each test, init wipes
 * the app data and clears QSettings, so every stored value comes from the test itself. Badges
 * writes the build and seen keys first, and WhatsNew::init then reads them. Init is called before
 * markSeen, so markSeen works on a list that is already built.
 */
#include "testenv.h"

#include "app/appcontroller.h"
#include "app/preferences.h"
#include "app/whatsnew.h"
#include "platform/desktop.h"

#include <QSettings>
#include <QSignalSpy>

#include <memory>

using namespace qv::test;

// The "NEW" badges over the preferences alone (running build 2026110201), and once through the
// controller that forwards them to the window.
class TestWhatsNew : public QObject
{
    Q_OBJECT

private slots:
    // Set once for the whole run, before any test builds a preferences object or a controller.
    void initTestCase() { qputenv("QV_HEADLESS_TEST", "1"); }

    void init()
    {
        wipeAppData();
        QSettings().clear();
    }

    // An unset lastRunBuild counts as a new installation and lists every feature. A build older
    // than the feature's build lists the features not yet marked seen. The feature's build or any
    // newer one lists nothing.
    void badges_data()
    {
        QTest::addColumn<QVariant>("lastRunBuild");
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<QStringList>("listed");
        const QStringList all { QStringLiteral("clip"), QStringLiteral("torrent-queue"),
            QStringLiteral("stop-schedule") };
        QTest::newRow("new installation") << QVariant() << QStringList() << all;
        QTest::newRow("older run, clip opened")
            << QVariant(2026070309ULL) << QStringList { QStringLiteral("clip") } << all.mid(1);
        QTest::newRow("run of the feature build")
            << QVariant(2026070310ULL) << QStringList() << QStringList();
        QTest::newRow("newer run") << QVariant(2026110201ULL) << QStringList() << QStringList();
    }

    void badges()
    {
        QFETCH(QVariant, lastRunBuild);
        QFETCH(QStringList, seen);
        QFETCH(QStringList, listed);
        {
            // The values go through a QSettings object that is destroyed at the end of this scope,
            // before WhatsNew is built and reads them.
            QSettings settings;
            if (lastRunBuild.isValid())
                settings.setValue(QStringLiteral("meta/lastRunBuild"), lastRunBuild);
            for (const QString &key : seen)
                settings.setValue(QStringLiteral("whatsnew/seen/") + key, true);
        }
        Preferences prefs;
        WhatsNew whatsNew(prefs);
        QSignalSpy changed(&whatsNew, &WhatsNew::featuresChanged);
        whatsNew.init();
        // Init emits featuresChanged once per call, even when the resulting list is empty (the
        // "newer run" row). It also stores the running build as lastRunBuild.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(whatsNew.features(), listed);
        QCOMPARE(QSettings().value(QStringLiteral("meta/lastRunBuild")).toULongLong(), 2026110201ULL);

        // The next start lists nothing, opened or not.
        whatsNew.init();
        // The first init stored the running build, so the second one sees no older run and lists
        // nothing, whether or not any badge was opened.
        QVERIFY(whatsNew.features().isEmpty());
    }

    void markFeatureSeen()
    {
        Preferences prefs;
        WhatsNew whatsNew(prefs);
        whatsNew.init();
        QSignalSpy changed(&whatsNew, &WhatsNew::featuresChanged);
        // Marking the same key twice, plus a key that is no feature, gives a single signal. The
        // unknown key is still stored as seen.
        whatsNew.markSeen(QStringLiteral("clip"));
        whatsNew.markSeen(QStringLiteral("clip"));
        whatsNew.markSeen(QStringLiteral("not-a-feature"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(whatsNew.features(),
            (QStringList { QStringLiteral("torrent-queue"), QStringLiteral("stop-schedule") }));
        QVERIFY(QSettings().value(QStringLiteral("whatsnew/seen/not-a-feature")).toBool());
    }

    void controllerForwardsTheBadges()
    {
        AppController app(ControllerServices::headlessBuiltIn());
        app.setDesktopServices(std::make_unique<qv::platform::RecordingDesktopServices>());
        // A headless controller leaves the badges to the test.
        QVERIFY(app.newFeatures().isEmpty());
        QSignalSpy changed(&app, &AppController::newFeaturesChanged);
        app.initWhatsNew();
        QCOMPARE(changed.size(), 1);
        // A fresh store lists all three features, just as the "new installation" row does in
        // badges.
        QCOMPARE(app.newFeatures().size(), 3);
        app.markFeatureSeen(QStringLiteral("clip"));
        // The controller's own signal fires again when a feature is marked through it.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(app.newFeatures(),
            (QStringList { QStringLiteral("torrent-queue"), QStringLiteral("stop-schedule") }));
    }
};

QV_TEST_GUI_MAIN(TestWhatsNew)
#include "tst_whatsnew.moc"
