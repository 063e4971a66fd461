// What the program does while the full translation table is missing: a text the table does not
// hold stays English. This is the promise of the members that wait for the localisation work; its
// own work replaces this file.

#include "testenv.h"

#include "ui/dynamictranslator.h"

class TestPlaceholdersUi : public QObject
{
    Q_OBJECT

private slots:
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
