// What the program does while the appearance settings and the full translation table are
// missing: there is no glass style, and a text the table does not hold stays English. These are
// the promises of the members that wait for the appearance and localisation work; its own work
// replaces this file.

#include "testenv.h"

#include "ui/dynamictranslator.h"
#include "ui/thememanager.h"

class TestPlaceholdersUi : public QObject
{
    Q_OBJECT

private slots:
    void noGlassStyle()
    {
        ThemeManager theme;
        QCOMPARE(theme.realGlass(), false);
        QCOMPARE(theme.property("realGlass").toBool(), false);
    }

    void untranslatedTextsStayEnglish()
    {
        DynamicTranslator translator([] { return QStringLiteral("ar"); });
        QCOMPARE(translator.text(QStringLiteral("Heads up")), QStringLiteral("تنبيه"));
        QCOMPARE(translator.text(QStringLiteral("Download Completed")), QStringLiteral("Download Completed"));
        QVERIFY(translator.translate("AppController", "Download Completed").isNull());
    }
};

QV_TEST_MAIN(TestPlaceholdersUi)
#include "tst_placeholders_ui.moc"
