// What the program does while the appearance settings are missing: there is no glass style. This
// is the promise of the members that wait for the appearance work; its own work replaces this
// file.

#include "testenv.h"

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
};

QV_TEST_MAIN(TestPlaceholdersUi)
#include "tst_placeholders_ui.moc"
