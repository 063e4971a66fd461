// The theme's colours, checked against the colour tables the theme was designed from. The tables
// below are pasted as they were written and read as data, so a slip in the code cannot hide
// behind the same slip in a hand-made copy.

#include "testenv.h"

#include "ui/thememanager.h"

#include <QGuiApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSettings>

#include <cmath>
#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

using ThemeAction = std::function<void(ThemeManager &)>;
// Registers the std::function type with the meta-type system so that setters_data can declare a
// QTest column of it and setters can QFETCH it back out of the data row.
Q_DECLARE_METATYPE(ThemeAction)

namespace {

// The interface, in the order of the meta-object. The three outline colours that follow the whole
// theme (`outlineColor`, `itemBorder`, `outlineColorHex`) announce themselves with themeChanged.
const char kMethods[] = R"TABLE(
| Kind | Signature |
| signal | `themeChanged()` |
| signal | `appearanceChanged()` |
| slot | `toggle()` |
| slot | `setOutlineColor(QColor c)` |
| slot | `setOutlineEnabled(bool v)` |
| invokable | `contrastText(QColor c)` -> QColor |
| invokable | `outlineColorForStatus(QString status)` -> QColor |
| invokable | `alpha(QColor color, double opacity)` -> QColor |
)TABLE";

// interfaceInOrder reads these rows in meta-object order. fixedColours_data scans the Value column
// (index 4) for the two wordings `dark "#…", light "#…"` and `"#…" always`, and turns only those
// rows into tests. Rewording a Value cell therefore adds or drops tests, and the count of 9
// asserted there must be kept in step.
const char kProperties[] = R"TABLE(
| Property | Type | Access | Notify | Value |
| `isDark` | bool | RW | `themeChanged` | effective dark rule; written through `setDark` |
| `realGlass` | bool | RW | `themeChanged` | glass flag; `setRealGlass` |
| `realGlassStyle` | QString | RW | `themeChanged` | glass style; `setRealGlassStyle` |
| `gstyleWallpaper` | QString | RW | `themeChanged` | wallpaper; `setGstyleWallpaper` |
| `uiFont` | QString | R, constant | none | family name of the system's general font (`QFontDatabase::systemFont(QFontDatabase::GeneralFont)`) |
| `background` | QColor | R | `themeChanged` | window fill; palette |
| `sidebar` | QColor | R | `themeChanged` | fill of the status bar and of dialog header bars; palette |
| `surface` | QColor | R | `themeChanged` | card and button fill; palette |
| `surfaceHover` | QColor | R | `themeChanged` | hovered fill; palette |
| `border` | QColor | R | `themeChanged` | border; palette |
| `textPrimary` | QColor | R | `themeChanged` | dark "#ECECEC", light "#111827" |
| `textSecondary` | QColor | R | `themeChanged` | dark "#A0A0A5", light "#4B5563" |
| `textMuted` | QColor | R | `themeChanged` | dark "#707075", light "#9098A5" |
| `accent` | QColor | R | `themeChanged` | accent rule |
| `accentHover` | QColor | R | `themeChanged` | `accent` made darker with factor 135 (`QColor::darker(135)`) |
| `accentText` | QColor | R | `themeChanged` | `contrastText(accent)` |
| `success` | QColor | R | `themeChanged` | "#28A745" always |
| `warning` | QColor | R | `themeChanged` | warning rule |
| `danger` | QColor | R | `themeChanged` | "#E74C3C" always |
| `controlBg` | QColor | R | `themeChanged` | dark "#222222", light "#F3F4F6" |
| `controlBorder` | QColor | R | `themeChanged` | dark "#333333", light "#E5E7EB" |
| `controlTextActive` | QColor | R | `themeChanged` | dark "#FFFFFF", light "#111827" |
| `activeAmber` | QColor | R | `themeChanged` | "#E67E22" always |
| `outlineEnabled` | bool | RW | `appearanceChanged` | setting "appearance/outlineEnabled"; `setOutlineEnabled` |
| `glassSurface` | QColor | R | `themeChanged` | fill of glass cards and menus; palette |
| `outlineColor` | QColor | RW | `themeChanged` | outline rule; `setOutlineColor` |
| `itemBorder` | QColor | R | `themeChanged` | `outlineColor` when outlines are enabled, else fully transparent (red, green, blue and alpha 0) |
| `outlineColorHex` | QString | R | `themeChanged` | `accent` in the form of `QColor::name()`: a hash sign and six lower-case hexadecimal digits, no alpha |
)TABLE";

// Names of earlier versions, loaded under their current names.
const char kLegacyStyles[] = R"TABLE(
| Stored style | Loaded as |
| "default" | "normal" |
| "royalglass" | "glass" |
)TABLE";

// Each row becomes one legacyNames row for the wallpaper key: the left name is stored and the
// right name is expected from gstyleWallpaper, while the store keeps the left name.
const char kLegacyWallpapers[] = R"TABLE(
| Stored wallpaper | Loaded as |
| "citrus" | "sunset" |
| "aurora" | "forest" |
| "sakura" | "cherry" |
| "oceanic" | "forest" |
| "lavender" | "nebula" |
| "monochrome" | "coal" |
)TABLE";

// Glass off.
const char kClassic[] = R"TABLE(
| Property | Dark | Light |
| `background` | "#0A0A0A" | "#F7F8FA" |
| `sidebar` | "#181818" | "#FFFFFF" |
| `surface` | "#181818" | "#FFFFFF" |
| `glassSurface` | "#181818" | "#FFFFFF" |
| `surfaceHover` | "#222222" | "#EEF1F6" |
| `border` | "#252525" | "#E3E6EC" |
)TABLE";

// Glass on, by style; a bare colour has alpha 250.
const char kGlassStyles[] = R"TABLE(
| Property | "dark_clear" | "deep_blue" | "deep_purple" | "glass" | other, dark | other, light |
| `background` | #08090F | #080A14 | #0E0816 | #10081E | #08090F | #F5F7FA |
| `sidebar` | #0C0D14 | #0A0C18 | #120A1A | #140A23 | #0C0D14 | #FFFFFF |
| `surface` | #10111A | #0E1220 | #180E24 | #180E26 | #10111A | #FFFFFF |
| `glassSurface` | #0E0F17 | #0C101C | #140C1E | #140C1E | #0E0F17 | #FFFFFF |
| `surfaceHover` | #181924 | #141A2E | #241632 | #241636 | #181A26 | #EBEEF4 |
| `border` | #FFFFFF/25 | #FFFFFF/35 | #FFFFFF/35 | #D4AF37/56 | #FFFFFF/30 | #000000/15 |
)TABLE";

// The accent and warning rules of the glass styles, in the same columns (the user's accent is the
// standard blue here). The dark-only styles are tested with the light choice stored, so
// "dark_clear" shows that the warning follows the stored choice.
const char kGlassStyleAccents[] = R"TABLE(
| Property | "dark_clear" | "deep_blue" | "deep_purple" | "glass" | other, dark | other, light |
| `accent` | "#007BFF" | "#385cd2" | "#a82e96" | "#FFD700" | "#007BFF" | "#007BFF" |
| `warning` | "#B7791F" | "#f5af19" | "#e0a8ff" | "#FFD700" | "#F59E0B" | "#B7791F" |
)TABLE";

// Glass on with the style "gstyle", by wallpaper; a bare colour has alpha 250.
const char kWallpapersDark[] = R"TABLE(
| Wallpaper | `background` | `sidebar` | `surface` | `glassSurface` | `surfaceHover` | `border` |
| default ("fluid" and any other name) | #10081E | #140A23 | #180E26 | #140C1E | #241636 | #D4AF37/56 |
| "sunset" | #1C0E08 | #22120A | #2C170D | #22120A | #381E12 | #FF9F0A/56 |
| "sahara" | #1E140F | #261812 | #301E16 | #261812 | #3A241A | #E76F51/56 |
| "forest" | #061A12 | #082419 | #0A3023 | #082419 | #0E402F | #2ECC71/56 |
| "nordic" | #08121A | #0A1824 | #0E2030 | #0A1824 | #142A40 | #4FACFE/56 |
| "nord" | #2E3440 | #242933 | #3B4252 | #140C1E | #434C5E | #4C566A/80 |
| "cherry" | #1C060E | #240812 | #300A18 | #240812 | #3C0E1E | #E91E63/56 |
| "nebula" | #100A1C | #160E26 | #1C1230 | #160E26 | #22163A | #C084FC/56 |
| "indigo" | #0A0E20 | #0E1228 | #121834 | #0E1228 | #182048 | #3F51B5/56 |
| "catppuccin" | #1E1E2E | #181825 | #313244 | #140C1E | #45475A | #B4BEFE/56 |
| "coal" | #0C0C0C | #121212 | #161616 | #121212 | #1E1E1E | #FFFFFF/35 |
| "aurora" | #041C18 | #06241F | #083029 | #06241F | #0C4037 | #00CDAC/56 |
| "monochrome" | #111111 | #161616 | #1A1A1A | #161616 | #222222 | #FFFFFF/35 |
| "citrus" | #180C04 | #201006 | #2C1608 | #201006 | #381C0C | #F5AF19/56 |
| "sakura" | #281419 | #2E161C | #381A20 | #2E161C | #421E26 | #FF8EBB/56 |
| "oceanic" | #0A1919 | #0E2020 | #122626 | #0E2020 | #162C2C | #34D399/56 |
| "lavender" | #12081C | #180A26 | #1E0E30 | #180A26 | #281240 | #9C27B0/56 |
)TABLE";

// Only four colour columns are given. wallpapers_data adds the light surface and glassSurface
// itself, the same for every wallpaper. Bare colours here get alpha 250, and "/240" or "/80" set
// the alpha explicitly.
const char kWallpapersLight[] = R"TABLE(
| Wallpaper | `background` | `sidebar` | `surfaceHover` | `border` |
| default ("fluid" and any other name) | #F8F5FD | #F3ECFA | #EBE1F5/240 | #D4AF37/80 |
| "sunset" | #FDF4EB | #FAEBDC | #FAE6D7/240 | #FF9F0A/80 |
| "sahara" | #FDF2EB | #FAE8DC | #FAE1D2/240 | #E76F51/80 |
| "forest" | #EBF9F2 | #DCF4E6 | #D2F0E1/240 | #2ECC71/80 |
| "nordic" | #F0F8FF | #E1F0FA | #D7E6F5/240 | #4FACFE/80 |
| "nord" | #ECEFF4 | #E5E9F0 | #C8D0E0/240 | #D8DEE9/80 |
| "cherry" | #FFF0F5 | #FADCE6 | #F5D7E1/240 | #E91E63/80 |
| "nebula" | #F8F2FF | #F0E6FA | #E6DCF5/240 | #C084FC/80 |
| "indigo" | #F0F2FC | #E6EAF8 | #DCE2F6/240 | #3F51B5/80 |
| "catppuccin" | #EFF1F5 | #E6E9EF | #BCC0CC/240 | #8C8FA1/80 |
| "coal" | #F2F2F2 | #E6E6E6 | #DCDCDC/240 | #434343/80 |
| "aurora" | #EBF8F6 | #E1F3F0 | #D7F0EB/240 | #00CDAC/80 |
| "monochrome" | #F6F6F6 | #EEEEEE | #E6E6E6/240 | #000000/30 |
| "citrus" | #FFFDEB | #FAF5D7 | #F5EBCD/240 | #F5AF19/80 |
| "sakura" | #FFEBF0 | #FADCE1 | #F5D7DC/240 | #FF8EBB/80 |
| "oceanic" | #EBFAF7 | #DCF5F0 | #D7F0EB/240 | #34D399/80 |
| "lavender" | #F8F0FF | #F0E1FA | #E6D7F5/240 | #9C27B0/80 |
)TABLE";

// The accent is quoted, so it is read as opaque and is the same in both variants. wallpapers_data
// picks the warning from column 2 for dark and from column 3 for light, so for "nord" dark expects
// "#ebcb8b" and light expects "#d08770".
const char kWallpaperAccents[] = R"TABLE(
| Wallpaper | `accent` | `warning`, dark | `warning`, light |
| default ("fluid" and any other name) | "#FFD700" | "#f5af19" | "#f5af19" |
| "sunset" | "#ff9f0a" | "#ffc04d" | "#ffc04d" |
| "sahara" | "#e76f51" | "#f4a261" | "#f4a261" |
| "forest" | "#2ecc71" | "#a6e3a1" | "#a6e3a1" |
| "nordic" | "#29b6f6" | "#81a1c1" | "#81a1c1" |
| "nord" | "#88c0d0" | "#ebcb8b" | "#d08770" |
| "cherry" | "#e91e63" | "#f5c2e7" | "#f5c2e7" |
| "nebula" | "#c084fc" | "#cba6f7" | "#cba6f7" |
| "indigo" | "#5c6bc0" | "#89b4fa" | "#89b4fa" |
| "catppuccin" | "#cba6f7" | "#f9e2af" | "#df8e1d" |
| "coal" | "#8e8e93" | "#a6adc8" | "#a6adc8" |
| "aurora" | "#00cdac" | "#f5af19" | "#f5af19" |
| "monochrome" | "#a0a0a5" | "#f5af19" | "#f5af19" |
| "citrus" | "#ff9f0a" | "#f5af19" | "#f5af19" |
| "sakura" | "#ff8ebb" | "#f5af19" | "#f5af19" |
| "oceanic" | "#34d399" | "#f5af19" | "#f5af19" |
| "lavender" | "#ab47bc" | "#f5af19" | "#f5af19" |
)TABLE";

// Glow colours are quoted and read as opaque. The opacity is then replaced from
// kWallpaperGlowAlpha by spot and variant, so "sunset" glow 1 in dark is expected as #f39c12 at
// 0.18.
const char kWallpaperGlows[] = R"TABLE(
| Wallpaper | glow 1 | glow 2 | glow 3 |
| default ("fluid" and any other name) | "#2b1f4d" | "#141f36" | "#411d31" |
| "sunset" | "#f39c12" | "#d35400" | "#c0392b" |
| "sahara" | "#f4a261" | "#e76f51" | "#2a9d8f" |
| "forest" | "#11998e" | "#38ef7d" | "#0a3d30" |
| "nordic" | "#4facfe" | "#00f2fe" | "#1b2d3d" |
| "nord" | "#88c0d0" | "#81a1c1" | "#5e81ac" |
| "cherry" | "#e91e63" | "#880e4f" | "#3b0922" |
| "nebula" | "#da70d6" | "#8a2be2" | "#0f0c1b" |
| "indigo" | "#3f51b5" | "#1a237e" | "#0d1b2a" |
| "catppuccin" | "#cba6f7" | "#89b4fa" | "#f5c2e7" |
| "coal" | "#434343" | "#222222" | "#0d0d0d" |
| "aurora" | "#02aab0" | "#00cdac" | "#003a40" |
| "monochrome" | "#2c3e50" | "#1a252f" | "#111111" |
| "citrus" | "#f5af19" | "#f12711" | "#380d00" |
| "sakura" | "#ffb7b2" | "#ffc6ff" | "#5e3e4a" |
| "oceanic" | "#a8ff78" | "#78ffd6" | "#0f2027" |
| "lavender" | "#9c27b0" | "#673ab7" | "#2e1544" |
)TABLE";

// Opacity of wallpaper glow 1, 2 and 3: dark, light.
const double kWallpaperGlowAlpha[3][2] = { { 0.18, 0.10 }, { 0.15, 0.08 }, { 0.12, 0.06 } };

// QSettings keys the tests write through store() before a ThemeManager is constructed.
// valuesAreReadOnce shows that the instance takes these values at construction, so a key must be
// written before the instance it should affect is created.
const QString kDark = u"theme/dark"_s;
const QString kGlass = u"theme/realGlass"_s;
const QString kStyle = u"theme/realGlassStyle"_s;
const QString kWallpaper = u"theme/gstyleWallpaper"_s;
const QString kOutlineEnabled = u"appearance/outlineEnabled"_s;
const QString kAccentColor = u"appearance/accentColor"_s;

// One parsed table: the first non-empty line's cells are the header, and every later line is a row
// of cells in the same column order.
struct Table
{
    QStringList header;
    QList<QStringList> rows;
};

// Parses the pipe tables above. Splitting "| a | b |" on '|' gives "", " a ", " b ", "", so mid(1,
// size - 2) drops the empty cells outside the outer pipes, and trimming leaves "a" and "b".
Table table(const char *text)
{
    Table result;
    // SkipEmptyParts drops the blank line right after the raw string's opening delimiter and the
    // one before its close, so the header is the first real line.
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        QStringList cells = line.split(QLatin1Char('|'));
        cells = cells.mid(1, cells.size() - 2);
        for (QString &cell : cells)
            cell = cell.trimmed();
        // The column-name line fills the header, so rows hold data only and row[0] is the first
        // data cell.
        if (result.header.isEmpty())
            result.header = cells;
        else
            result.rows.append(cells);
    }
    return result;
}

// A name as the tables write it (`name` or "name"); the default row stands for "fluid".
QString plain(QString cell)
{
    // The label of the default row in the wallpaper tables maps to "fluid", so "fluid" is the name
    // under which those colours are stored and looked up. Any other cell loses its backticks and
    // quotes: `background` gives background and "sunset" gives sunset. The argument is a copy, so
    // remove() changes only it.
    if (cell.startsWith(QLatin1String("default ")))
        return u"fluid"_s;
    return cell.remove(QLatin1Char('`')).remove(QLatin1Char('"'));
}

// A colour as the tables write it: "#RRGGBB" in quotes is opaque, a bare #RRGGBB has the table's
// alpha, #RRGGBB/A has alpha A (0-255); this test's own #RRGGBB@F has opacity F (0-1), and
// "invalid" is no colour.
QColor colour(const QString &cell, int bareAlpha = 255)
{
    // A default-constructed QColor is not valid, so shown() prints it as "invalid" and compares it
    // with an invalid actual colour.
    if (cell == QLatin1String("invalid"))
        return {};
    static const QRegularExpression notation(u"^(\"?)(#[0-9A-Fa-f]{6})\\1(?:/(\\d+)|@([0-9.]+))?$"_s);
    const QRegularExpressionMatch m = notation.match(cell);
    // qFatal ends the whole run, so a mistyped cell cannot slip through as a silently wrong
    // expectation.
    if (!m.hasMatch())
        qFatal("unreadable colour in a test table: %s", qPrintable(cell));
    QColor result = QColor::fromString(m.captured(2));
    // An explicit alpha or opacity wins over the quote rule. Without one, a quoted colour is
    // opaque and a bare one takes the caller's bareAlpha.
    if (m.hasCaptured(3))
        result.setAlpha(m.captured(3).toInt());
    else if (m.hasCaptured(4))
        result.setAlphaF(m.captured(4).toFloat());
    else
        result.setAlpha(m.captured(1).isEmpty() ? bareAlpha : 255);
    return result;
}

// "name=#aarrggbb", so a failed comparison names what it compared.
QString shown(const QString &name, const QColor &c)
{
    // Both sides of each QCOMPARE carry the same name, so only the colour can differ, and a
    // failure message shows the property and both values as "#aarrggbb".
    return name + QLatin1Char('=') + (c.isValid() ? c.name(QColor::HexArgb) : u"invalid"_s);
}

// Sets opacity on the 0–1 scale. The colour is taken by value, so the caller's colour keeps its
// alpha.
QColor withAlphaF(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// Writes every key of the map into the default QSettings. init() clears that store before each
// test, so only these keys and their values are present when the ThemeManager is built.
void store(const QVariantMap &values)
{
    QSettings settings;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// Glass on with the given style and dark choice. Callers add keys to the returned map, as
// glows_data does with the accent colour.
QVariantMap glassTheme(const QString &style, bool dark)
{
    return { { kGlass, true }, { kStyle, style }, { kDark, dark } };
}

// Compares each listed property (or "glowN": glow spot N) with its expected colour.
void compareColours(const ThemeManager &theme, const QVariantMap &expected)
{
    // QVariantMap iterates in key order, so the first failing property in alphabetical order is
    // the one reported. A key such as "glow2" calls glowColor(2) via mid(4). Any other key goes
    // through QObject::property, which also checks that each Q_PROPERTY's read accessor returns
    // the colour.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QString &name = it.key();
        const QColor actual = name.startsWith(QLatin1String("glow"))
            ? theme.glowColor(name.mid(4).toInt())
            : theme.property(name.toLatin1().constData()).value<QColor>();
        // The expected value was stored as a QColor inside a QVariant, so value<QColor>() recovers
        // it.
        QCOMPARE(shown(name, actual), shown(name, it.value().value<QColor>()));
    }
}

} // namespace

// Each private slot is a QTest test function, and a slot with the suffix _data supplies the rows
// for the slot of the same name without it.
class TestThemeManager : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test, so values stored by one case never reach the next and every
    // ThemeManager starts from an empty store unless the test writes keys first.
    void init() { QSettings().clear(); }

    // Properties and methods by name, type, access and change signal, in the listed order; the
    // glows of the animated background come last.
    void interfaceInOrder()
    {
        // staticMetaObject is enough here, since names, types, access and signals are all known
        // without an instance.
        const QMetaObject &meta = ThemeManager::staticMetaObject;
        const Table properties = table(kProperties);
        // Subtracting propertyOffset leaves only the properties ThemeManager declares itself,
        // excluding those inherited from QObject, so the count must equal the table's rows
        // exactly.
        QCOMPARE(meta.propertyCount() - meta.propertyOffset(), properties.rows.size());
        for (int i = 0; i < properties.rows.size(); ++i) {
            const QStringList &row = properties.rows[i];
            // Table row i is compared with meta-object property offset + i, so reordering the
            // Q_PROPERTY declarations fails this test as surely as renaming one.
            const QMetaProperty p = meta.property(meta.propertyOffset() + i);
            QCOMPARE(QString::fromLatin1(p.name()), plain(row[0]));
            QCOMPARE(QString::fromLatin1(p.typeName()), row[1]);
            // "RW" means writable. A row reading "R, constant" must be read-only and constant, and
            // every other row must be non-constant.
            QCOMPARE(p.isWritable(), row[2].startsWith(QLatin1String("RW")));
            QCOMPARE(p.isConstant(), row[2].contains(QLatin1String("constant")));
            // A property without a notify signal reads as "none", which matches the uiFont row.
            const QString notify
                = p.hasNotifySignal() ? QString::fromLatin1(p.notifySignal().name()) : u"none"_s;
            QCOMPARE(notify, plain(row[3]));
        }

        Table methods = table(kMethods);
        // glowColor is not in the table and must be the last method the meta-object lists.
        methods.rows.append({ u"invokable"_s, u"`glowColor(int spot)` -> QColor"_s });
        // methodOffset excludes QObject's own signals and slots, so only ThemeManager's methods
        // are counted.
        QCOMPARE(meta.methodCount() - meta.methodOffset(), methods.rows.size());
        // Captures the name, the parameter list and an optional return type. "`alpha(QColor color,
        // double opacity)` -> QColor" yields alpha, "QColor color, double opacity" and QColor.
        static const QRegularExpression signature(u"^`(\\w+)\\(([^)]*)\\)`(?: -> (\\w+))?$"_s);
        // Maps the Kind column to the meta-method type, so a signal listed as a slot, or the
        // reverse, fails.
        const QHash<QString, QMetaMethod::MethodType> kinds = { { u"signal"_s, QMetaMethod::Signal },
            { u"slot"_s, QMetaMethod::Slot }, { u"invokable"_s, QMetaMethod::Method } };
        for (int i = 0; i < methods.rows.size(); ++i) {
            const QStringList &row = methods.rows[i];
            const QMetaMethod m = meta.method(meta.methodOffset() + i);
            const QRegularExpressionMatch parts = signature.match(row[1]);
            QVERIFY2(parts.hasMatch(), qPrintable(row[1]));
            QCOMPARE(m.methodType(), kinds.value(row[0]));
            QCOMPARE(QString::fromLatin1(m.name()), parts.captured(1));
            QStringList types;
            // Keeps the first word of each parameter, so "QColor color" becomes "QColor". An empty
            // "()" gives an empty list through SkipEmptyParts.
            for (const QString &parameter : parts.captured(2).split(u", "_s, Qt::SkipEmptyParts))
                types << parameter.section(QLatin1Char(' '), 0, 0);
            QStringList actualTypes;
            for (const QByteArray &type : m.parameterTypes())
                actualTypes << QString::fromLatin1(type);
            QCOMPARE(actualTypes, types);
            // A signature without "-> Type" must have a void return.
            QCOMPARE(QString::fromLatin1(m.typeName()), parts.hasCaptured(3) ? parts.captured(3) : u"void"_s);
        }
    }

    // A fresh store: dark, no glass, style "normal", wallpaper "fluid", outlines on, the standard
    // blue; reading it writes nothing.
    void freshStore()
    {
        // Constructed on a store that init() left empty, so every value checked below is a
        // default.
        const ThemeManager theme;
        QVERIFY(theme.isDark());
        QVERIFY(!theme.realGlass());
        QCOMPARE(theme.realGlassStyle(), u"normal"_s);
        QCOMPARE(theme.gstyleWallpaper(), u"fluid"_s);
        QVERIFY(theme.outlineEnabled());
        // fromRgb with a 0xRRGGBB value gives an opaque colour, so accent, outline and item border
        // are all expected at full opacity.
        const QColor blue = QColor::fromRgb(0x007BFF);
        compareColours(theme,
            { { u"accent"_s, blue }, { u"accentText"_s, QColor(Qt::white) },
                { u"accentHover"_s, blue.darker(135) }, { u"outlineColor"_s, blue },
                { u"itemBorder"_s, blue } });
        // outlineColorHex is expected in QColor::name() form, which is lower-case.
        QCOMPARE(theme.outlineColorHex(), u"#007bff"_s);
        QVERIFY(!theme.uiFont().isEmpty());
        // Reading the defaults must not write them back: the store is still empty after
        // construction and all the reads.
        QVERIFY(QSettings().allKeys().isEmpty());
    }

    // Names of earlier versions load under their current names; the store keeps the old one.
    void legacyNames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("loaded");
        // Pairs each rename table with the settings key its names are stored under, so one loop
        // fills rows for both styles and wallpapers.
        const struct
        {
            const char *table;
            QString key;
        } renames[] = { { kLegacyStyles, kStyle }, { kLegacyWallpapers, kWallpaper } };
        for (const auto &renamed : renames) {
            const Table t = table(renamed.table);
            // Guards against a table that parses to no rows, which would otherwise leave the test
            // with nothing to check.
            QVERIFY(!t.rows.isEmpty());
            for (const QStringList &row : t.rows)
                QTest::addRow("%s", qPrintable(plain(row[0])))
                    << renamed.key << plain(row[0]) << plain(row[1]);
        }
        // Only whole names, letter case included.
        const std::pair<QString, QString> kept[]
            = { { kStyle, u"Royalglass"_s }, { kStyle, u"deep_blue"_s }, { kWallpaper, u"Citrus"_s } };
        // Names that are not renamed load unchanged: "Royalglass" and "Citrus" differ from an old
        // name only in letter case, and "deep_blue" is already current.
        for (const auto &[key, name] : kept)
            QTest::addRow("%s", qPrintable(name)) << key << name << name;
    }

    // Only the key under test is stored. The loaded name is read back through the property for
    // that key, and the stored value must still be the old name, so loading does not rewrite the
    // store.
    void legacyNames()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, loaded);
        store({ { key, stored } });
        const ThemeManager theme;
        const char *property = key == kStyle ? "realGlassStyle" : "gstyleWallpaper";
        QCOMPARE(theme.property(property).toString(), loaded);
        QCOMPARE(QSettings().value(key).toString(), stored);
    }

    // The old name of the style "glass" is as dark-only as the new one.
    void legacyStyleIsDarkOnly()
    {
        // The dark choice is stored as false, yet the theme is expected to be dark, with the
        // accent "#FFD700" that kGlassStyleAccents lists for "glass"; the stored name also stays
        // "royalglass".
        store(glassTheme(u"royalglass"_s, false));
        const ThemeManager theme;
        QVERIFY(theme.isDark());
        compareColours(theme, { { u"accent"_s, QColor::fromRgb(0xFFD700) } });
        QCOMPARE(QSettings().value(kStyle).toString(), u"royalglass"_s);
    }

    // Glass off: the stored choice picks the palette, whatever style is stored.
    void classicPalette_data()
    {
        // No glass key is stored, so glass stays off as on a fresh store. "deep_blue" is dark-only
        // under glass, yet here the light choice still gives the light palette.
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QVariantMap>("expected");
        const Table t = table(kClassic);
        QVERIFY(!t.rows.isEmpty());
        for (const QString &style : { u"normal"_s, u"deep_blue"_s }) {
            for (const bool dark : { true, false }) {
                QVariantMap expected;
                for (const QStringList &row : t.rows)
                    expected[plain(row[0])] = colour(row[dark ? 1 : 2]);
                QTest::addRow("%s/%s", qPrintable(style), dark ? "dark" : "light")
                    << QVariantMap { { kStyle, style }, { kDark, dark } } << expected;
            }
        }
    }

    void classicPalette()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QVariantMap, expected);
        store(stored);
        const ThemeManager theme;
        // The effective dark flag follows the stored choice for both styles when glass is off.
        QCOMPARE(theme.isDark(), stored.value(kDark).toBool());
        compareColours(theme, expected);
    }

    // Glass on, one row per style and property. The dark-only styles are stored with the light
    // choice; the other column is tried with "normal" and with a name the look does not know.
    void glassStylePalette_data()
    {
        // Each row checks one property of one style column, so a failure names the style, the
        // variant and the property.
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QColor>("expected");
        // Both tables share the same columns, so one loop turns palette rows and accent/warning
        // rows into test rows alike.
        for (const char *text : { kGlassStyles, kGlassStyleAccents }) {
            const Table t = table(text);
            QVERIFY(!t.rows.isEmpty());
            for (const QStringList &row : t.rows) {
                for (int column = 1; column < t.header.size(); ++column) {
                    const QString &head = t.header[column];
                    // The "other" columns are tried with "normal" and with "frosted", a name no
                    // table lists, so both are expected to fall back to the same palette.
                    const bool other = head.startsWith(QLatin1String("other"));
                    const QStringList styles
                        = other ? QStringList { u"normal"_s, u"frosted"_s } : QStringList { plain(head) };
                    // Only the "other, dark" column stores the dark choice. The named styles are
                    // stored with the light choice, yet their columns hold dark palettes, so those
                    // rows check that the style forces dark.
                    const bool dark = head == QLatin1String("other, dark");
                    for (const QString &style : styles) {
                        QTest::addRow(
                            "%s/%s/%s", qPrintable(style), dark ? "dark" : "light", qPrintable(plain(row[0])))
                            << style << dark << plain(row[0]) << colour(row[column], 250);
                    }
                }
            }
        }
    }

    void glassStylePalette()
    {
        QFETCH(QString, style);
        QFETCH(bool, dark);
        QFETCH(QString, property);
        QFETCH(QColor, expected);
        store(glassTheme(style, dark));
        const ThemeManager theme;
        // The stored name reads back unchanged, "frosted" included, so an unknown style is kept
        // rather than replaced.
        QCOMPARE(theme.realGlassStyle(), style);
        compareColours(theme, { { property, expected } });
    }

    // Text, control and status colours: fixed, or dark and light by the effective dark rule.
    void fixedColours_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QColor>("expected");
        // Captures each colour with its quotes, so colour() reads it as opaque. "dark \"#ECECEC\",
        // light \"#111827\"" yields the two quoted values.
        static const QRegularExpression pair(u"^dark (\"#\\w{6}\"), light (\"#\\w{6}\")$"_s);
        static const QRegularExpression fixed(u"^(\"#\\w{6}\") always$"_s);
        // Each situation gives the effective dark flag it should produce. "dark_clear" stored with
        // the light choice is still dark, while "normal" glass and "gstyle" honour the light
        // choice.
        const struct
        {
            const char *name;
            QVariantMap stored;
            bool dark;
        } situations[] = {
            { "classic dark", {}, true },
            { "classic light", { { kDark, false } }, false },
            { "dark-only style, light choice", glassTheme(u"dark_clear"_s, false), true },
            { "normal glass, light", glassTheme(u"normal"_s, false), false },
            { "gstyle, light", glassTheme(u"gstyle"_s, false), false },
        };
        int rules = 0;
        for (const QStringList &row : table(kProperties).rows) {
            const QRegularExpressionMatch byDark = pair.match(row[4]);
            const QRegularExpressionMatch always = fixed.match(row[4]);
            // Rows whose Value is a rule or a palette name match neither pattern and are skipped
            // here.
            if (!byDark.hasMatch() && !always.hasMatch())
                continue;
            ++rules;
            for (const auto &situation : situations) {
                const QString value
                    = always.hasMatch() ? always.captured(1) : byDark.captured(situation.dark ? 1 : 2);
                QTest::addRow("%s/%s", situation.name, qPrintable(plain(row[0])))
                    << situation.stored << plain(row[0]) << colour(value);
            }
        }
        // Nine rows match: the three text colours, success, danger, three control colours and
        // activeAmber. A reworded cell would change this count and fail.
        QCOMPARE(rules, 9);
    }

    void fixedColours()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, property);
        QFETCH(QColor, expected);
        store(stored);
        const ThemeManager theme;
        compareColours(theme, { { property, expected } });
    }

    // Style "gstyle": one row per wallpaper and variant, every colour of the wallpaper tables and
    // what follows from the accent. Names are matched whole, letter case included.
    void wallpapers_data()
    {
        QTest::addColumn<QString>("wallpaper");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QVariantMap>("expected");
        // Index 1 holds dark and 0 light, the bool converting to the index. Each entry maps a
        // wallpaper name to a map from property to expected colour.
        QHash<QString, QVariantMap> byVariant[2]; // [dark]: wallpaper -> property -> colour
        const Table dark = table(kWallpapersDark);
        for (const QStringList &row : dark.rows) {
            // The dark header cells are backticked property names, so plain() gives keys such as
            // "surfaceHover" that compareColours passes to property().
            for (int c = 1; c < dark.header.size(); ++c)
                byVariant[1][plain(row[0])][plain(dark.header[c])] = colour(row[c], 250);
        }
        const Table light = table(kWallpapersLight);
        for (const QStringList &row : light.rows) {
            // operator[] creates a wallpaper's map on first use, so a light row whose name differs
            // from every dark row would add an 18th entry; the size checks below catch that.
            QVariantMap &colours = byVariant[0][plain(row[0])];
            for (int c = 1; c < light.header.size(); ++c)
                colours[plain(light.header[c])] = colour(row[c], 250);
            // The same for every wallpaper.
            colours[u"surface"_s] = colour(u"#FFFFFF/230"_s);
            colours[u"glassSurface"_s] = colour(u"#FFFFFF/225"_s);
        }
        // Each wallpaper's accent goes into both variants. The warning comes from column 2 for
        // dark and column 3 for light.
        for (const QStringList &row : table(kWallpaperAccents).rows) {
            for (const bool isDark : { true, false }) {
                QVariantMap &colours = byVariant[isDark][plain(row[0])];
                colours[u"accent"_s] = colour(row[1]);
                colours[u"warning"_s] = colour(row[isDark ? 2 : 3]);
            }
        }
        // Each glow takes its opacity from kWallpaperGlowAlpha by spot and variant: spot 2 in
        // light uses 0.08, spot 1 in dark uses 0.18.
        for (const QStringList &row : table(kWallpaperGlows).rows) {
            for (const bool isDark : { true, false }) {
                for (int spot = 1; spot <= 3; ++spot) {
                    byVariant[isDark][plain(row[0])][u"glow%1"_s.arg(spot)]
                        = withAlphaF(colour(row[spot]), kWallpaperGlowAlpha[spot - 1][isDark ? 0 : 1]);
                }
            }
        }
        // Seventeen wallpapers in the dark table and in both variant maps, so no light, accent or
        // glow row added a name the dark table lacks.
        QCOMPARE(dark.rows.size(), 17);
        QCOMPARE(byVariant[0].size(), 17);
        QCOMPARE(byVariant[1].size(), 17);
        for (const bool isDark : { true, false }) {
            for (const QStringList &row : dark.rows) {
                const QString name = plain(row[0]);
                // Eleven colours per wallpaper and variant. Dark has six palette columns, light
                // has four plus surface and glassSurface, and both add accent, warning and three
                // glows.
                QCOMPARE(byVariant[isDark][name].size(), 11);
                QTest::addRow("%s/%s", qPrintable(name), isDark ? "dark" : "light")
                    << name << isDark << byVariant[isDark][name];
            }
            // "Sunset" differs from "sunset" only in letter case, and "unknown" is listed nowhere.
            // Both are expected to fall back to the colours of "fluid".
            for (const QString &name : { u"Sunset"_s, u"unknown"_s }) {
                QTest::addRow("%s/%s", qPrintable(name), isDark ? "dark" : "light")
                    << name << isDark << byVariant[isDark][u"fluid"_s];
            }
        }
    }

    // The choices are made through the setters, not the store, so this also checks that a running
    // instance applies the wallpaper and variant immediately.
    void wallpapers()
    {
        QFETCH(QString, wallpaper);
        QFETCH(bool, dark);
        QFETCH(QVariantMap, expected);
        ThemeManager theme;
        theme.setRealGlass(true);
        theme.setRealGlassStyle(u"gstyle"_s);
        theme.setGstyleWallpaper(wallpaper);
        theme.setDark(dark);
        QCOMPARE(theme.isDark(), dark);
        compareColours(theme, expected);
        const QColor accent = expected.value(u"accent"_s).value<QColor>();
        // Under glass, the outline is expected to be the accent at opacity 0.45, and the hover
        // colour the accent made darker with factor 135.
        compareColours(theme,
            { { u"accentHover"_s, accent.darker(135) }, { u"outlineColor"_s, withAlphaF(accent, 0.45) } });
        // QColor::name() is lower-case without alpha, matching the outlineColorHex rule in
        // kProperties.
        QCOMPARE(theme.outlineColorHex(), accent.name());
    }

    // Glows of the other styles: "glass" has fixed ones; the rest turn the accent's hue by 0, +0.08
    // and -0.08 of the circle and scale its saturation and value.
    void glows_data()
    {
        // Each row gives what is stored, the accent the glows derive from, and the effective dark
        // flag that picks the opacities.
        QTest::addColumn<QVariantMap>("stored");
        // The accent used as base; an invalid QColor selects the three fixed glows of "glass".
        QTest::addColumn<QColor>("base"); // the accent; invalid: the fixed glows of "glass"
        QTest::addColumn<bool>("dark");
        // A hand-worked first glow in this test's colour notation, checked against the formula in
        // glows().
        QTest::addColumn<QString>("firstGlow"); // worked out by hand; empty: not given
        const QColor blue = QColor::fromRgb(0x007BFF);
        // Both "glass" rows expect dark opacities, since the light choice does not apply under
        // that style.
        QTest::newRow("glass, dark") << glassTheme(u"glass"_s, true) << QColor() << true << QString();
        QTest::newRow("glass, light choice")
            << glassTheme(u"glass"_s, false) << QColor() << true << QString();
        QTest::newRow("normal, dark") << glassTheme(u"normal"_s, true) << blue << true << QString();
        QTest::newRow("normal, light") << glassTheme(u"normal"_s, false) << blue << false << QString();
        QTest::newRow("unknown style") << glassTheme(u"frosted"_s, false) << blue << false << QString();
        // With the light choice stored, "dark_clear" still uses the dark opacities and the
        // standard blue as base.
        QTest::newRow("dark_clear, light choice")
            << glassTheme(u"dark_clear"_s, false) << blue << true << QString();
        // "deep_blue" and "deep_purple" derive their glows from their own accents in
        // kGlassStyleAccents, not from the user's blue.
        QTest::newRow("deep_blue") << glassTheme(u"deep_blue"_s, true) << QColor::fromRgb(0x385cd2) << true
                                   << QString();
        QTest::newRow("deep_purple") << glassTheme(u"deep_purple"_s, false) << QColor::fromRgb(0xa82e96)
                                     << true << QString();
        QVariantMap red = glassTheme(u"normal"_s, true);
        red[kAccentColor] = u"#ff0000"_s;
        // Red has hue 0, so the hues are 0, 0.08 and fmod(0 − 0.08 + 1, 1) = 0.92. Glow 1 is
        // HSV(0, 0.65, 0.85). Its red channel is 0.85 × 255 ≈ 217 (0xD9), and green and blue are
        // 0.85 × 0.35 × 255 ≈ 76 (0x4C), giving #D94C4C at dark opacity 0.18.
        QTest::newRow("hue 0 turns back to 0.92") << red << QColor(Qt::red) << true << "#D94C4C@0.18";
        QVariantMap rose = glassTheme(u"normal"_s, false);
        rose[kAccentColor] = u"#ff0040"_s;
        // For "#ff0040" the hue is 1 − (64/255)/6 ≈ 0.958, and adding 0.08 gives about 1.038,
        // which fmod wraps to about 0.038.
        QTest::newRow("hue 0.96 turns on to 0.04") << rose << QColor::fromRgb(0xff0040) << false << QString();
        QVariantMap grey = glassTheme(u"normal"_s, true);
        grey[kAccentColor] = u"#808080"_s;
        // QColor reports hue −1 for a grey. glows() clamps that to 0, and with saturation 0 all
        // three glows stay grey.
        QTest::newRow("grey has no hue") << grey << QColor::fromRgb(0x808080) << true << QString();
    }

    void glows()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QColor, base);
        QFETCH(bool, dark);
        QFETCH(QString, firstGlow);
        store(stored);
        const ThemeManager theme;
        QVariantMap expected;
        // The fixed "glass" glows are opaque colours at opacities 0.45, 0.40 and 0.35 for spots 1
        // to 3.
        if (!base.isValid()) {
            expected = { { u"glow1"_s, colour(u"#2b1f4d@0.45"_s) }, { u"glow2"_s, colour(u"#141f36@0.40"_s) },
                { u"glow3"_s, colour(u"#411d31@0.35"_s) } };
        } else {
            // std::max turns the −1 hue of achromatic colours into 0, so fromHsvF gets a hue in
            // range.
            const double hue = std::max(0.0, double(base.hsvHueF()));
            const double s = base.hsvSaturationF();
            const double v = base.valueF();
            // fmod keeps the turned hues within 0 to 1. Adding 1.0 first stops the −0.08 turn from
            // going negative.
            const double hues[3] = { hue, std::fmod(hue + 0.08, 1.0), std::fmod(hue - 0.08 + 1.0, 1.0) };
            const double saturations[3] = { 0.65, 0.60, 0.70 };
            const double values[3] = { 0.85, 0.80, 0.90 };
            // Column 0 holds the dark opacities and column 1 the light ones, per spot.
            const double alphas[3][2] = { { 0.18, 0.12 }, { 0.15, 0.10 }, { 0.12, 0.08 } };
            for (int i = 0; i < 3; ++i) {
                // Saturation and value are scaled from the accent's own, so a darker or paler
                // accent gives darker or paler glows.
                const QColor hsv
                    = QColor::fromHsvF(float(hues[i]), float(saturations[i] * s), float(values[i] * v));
                expected[u"glow%1"_s.arg(i + 1)] = withAlphaF(hsv.toRgb(), alphas[i][dark ? 0 : 1]);
            }
        }
        // Checks the formula's first glow against the hand-worked value, so an error in the
        // formula itself cannot hide in the expectations it produces.
        if (!firstGlow.isEmpty())
            QCOMPARE(expected.value(u"glow1"_s).value<QColor>().name(QColor::HexArgb),
                colour(firstGlow).name(QColor::HexArgb));
        compareColours(theme, expected);
        // Only spots 1 to 3 exist, so −1, 0 and 4 must give an invalid colour.
        for (const int spot : { -1, 0, 4 })
            QVERIFY(!theme.glowColor(spot).isValid());
    }

    // Which setter writes which key and emits which signals in which order; an unchanged value
    // writes and emits nothing, except the outline colour.
    void setters_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<ThemeAction>("action");
        QTest::addColumn<QStringList>("emitted");
        // A key mapped to an invalid QVariant must be missing from the store after the action; a
        // valid value must equal what was stored.
        QTest::addColumn<QVariantMap>("written"); // an invalid value: the key is not in the store
        QTest::addColumn<QVariantMap>("after"); // property -> value read back

        // Signal names in the order they must arrive. "both" means appearanceChanged first, then
        // themeChanged.
        const QStringList theme { u"theme"_s };
        const QStringList both { u"appearance"_s, u"theme"_s };
        const QStringList none;
        const QVariant absent;
        // Alpha 128 is set on purpose: the stored value "#ff0000" shows that only the red, green
        // and blue reach the store.
        const QColor halfRed(255, 0, 0, 128);
        // Notable cases follow. "Normal" counts as a change, since case matters. Setting "normal"
        // over a stored "default", which already loads as "normal", writes and emits nothing. A
        // wallpaper set while running keeps an old name such as "aurora". The light choice under a
        // dark-only glass style changes the style to "normal" instead. setDark(true) under
        // "deep_blue" emits and writes even though it stays dark. Setting the outline colour
        // always emits both signals and writes.
        const struct
        {
            const char *name;
            QVariantMap stored;
            ThemeAction action;
            QStringList emitted;
            QVariantMap written;
            QVariantMap after;
        } cases[] = {
            { "glass on", {}, [](ThemeManager &t) { t.setRealGlass(true); }, theme, { { kGlass, true } },
                { { u"realGlass"_s, true } } },
            { "glass unchanged", {}, [](ThemeManager &t) { t.setRealGlass(false); }, none,
                { { kGlass, absent } }, {} },
            { "style", {}, [](ThemeManager &t) { t.setRealGlassStyle(u"deep_blue"_s); }, theme,
                { { kStyle, u"deep_blue"_s } }, { { u"realGlassStyle"_s, u"deep_blue"_s } } },
            { "style unchanged", {}, [](ThemeManager &t) { t.setRealGlassStyle(u"normal"_s); }, none,
                { { kStyle, absent } }, {} },
            { "style in other letter case", {}, [](ThemeManager &t) { t.setRealGlassStyle(u"Normal"_s); },
                theme, { { kStyle, u"Normal"_s } }, { { u"realGlassStyle"_s, u"Normal"_s } } },
            { "style equal to the loaded legacy name", { { kStyle, u"default"_s } },
                [](ThemeManager &t) { t.setRealGlassStyle(u"normal"_s); }, none, { { kStyle, u"default"_s } },
                { { u"realGlassStyle"_s, u"normal"_s } } },
            { "wallpaper", {}, [](ThemeManager &t) { t.setGstyleWallpaper(u"sunset"_s); }, theme,
                { { kWallpaper, u"sunset"_s } }, { { u"gstyleWallpaper"_s, u"sunset"_s } } },
            { "wallpaper unchanged", {}, [](ThemeManager &t) { t.setGstyleWallpaper(u"fluid"_s); }, none,
                { { kWallpaper, absent } }, {} },
            { "older wallpaper name set while running", {},
                [](ThemeManager &t) { t.setGstyleWallpaper(u"aurora"_s); }, theme,
                { { kWallpaper, u"aurora"_s } }, { { u"gstyleWallpaper"_s, u"aurora"_s } } },
            { "light", {}, [](ThemeManager &t) { t.setDark(false); }, theme, { { kDark, false } },
                { { u"isDark"_s, false } } },
            { "dark unchanged", {}, [](ThemeManager &t) { t.setDark(true); }, none, { { kDark, absent } },
                { { u"isDark"_s, true } } },
            { "light through the property", {}, [](ThemeManager &t) { t.setProperty("isDark", false); },
                theme, { { kDark, false } }, { { u"isDark"_s, false } } },
            { "toggle", {}, [](ThemeManager &t) { t.toggle(); }, theme, { { kDark, false } },
                { { u"isDark"_s, false } } },
            { "light under a dark-only style", { { kGlass, true }, { kStyle, u"deep_blue"_s } },
                [](ThemeManager &t) { t.setDark(false); }, theme,
                { { kStyle, u"normal"_s }, { kDark, absent } },
                { { u"isDark"_s, true }, { u"realGlassStyle"_s, u"normal"_s } } },
            { "light choice again under a dark-only style", glassTheme(u"dark_clear"_s, false),
                [](ThemeManager &t) { t.setDark(false); }, theme,
                { { kStyle, u"normal"_s }, { kDark, false } },
                { { u"isDark"_s, false }, { u"realGlassStyle"_s, u"normal"_s } } },
            { "dark under a dark-only style", glassTheme(u"deep_blue"_s, false),
                [](ThemeManager &t) { t.setDark(true); }, theme,
                { { kStyle, u"deep_blue"_s }, { kDark, true } },
                { { u"isDark"_s, true }, { u"realGlassStyle"_s, u"deep_blue"_s } } },
            { "light with a dark-only style but no glass", { { kStyle, u"deep_blue"_s } },
                [](ThemeManager &t) { t.setDark(false); }, theme,
                { { kStyle, u"deep_blue"_s }, { kDark, false } },
                { { u"isDark"_s, false }, { u"realGlassStyle"_s, u"deep_blue"_s } } },
            { "outlines off", {}, [](ThemeManager &t) { t.setOutlineEnabled(false); }, both,
                { { kOutlineEnabled, false } }, { { u"outlineEnabled"_s, false } } },
            { "outlines unchanged", {}, [](ThemeManager &t) { t.setOutlineEnabled(true); }, none,
                { { kOutlineEnabled, absent } }, {} },
            { "outline colour", {}, [halfRed](ThemeManager &t) { t.setOutlineColor(halfRed); }, both,
                { { kAccentColor, u"#ff0000"_s } }, { { u"outlineColorHex"_s, u"#ff0000"_s } } },
            { "outline colour already stored", { { kAccentColor, u"#ff0000"_s } },
                [halfRed](ThemeManager &t) { t.setOutlineColor(halfRed); }, both,
                { { kAccentColor, u"#ff0000"_s } }, { { u"outlineColorHex"_s, u"#ff0000"_s } } },
            { "outline colour through the property", {},
                [](ThemeManager &t) { t.setProperty("outlineColor", QColor(Qt::green)); }, both,
                { { kAccentColor, u"#00ff00"_s } }, { { u"outlineColorHex"_s, u"#00ff00"_s } } },
        };
        // Copies each case into a QTest row named after it; the names must be unique so that
        // failures can be told apart.
        for (const auto &c : cases)
            QTest::newRow(c.name) << c.stored << c.action << c.emitted << c.written << c.after;
    }

    void setters()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(ThemeAction, action);
        QFETCH(QStringList, emitted);
        QFETCH(QVariantMap, written);
        QFETCH(QVariantMap, after);
        store(stored);
        ThemeManager theme;
        QStringList signalsSeen;
        // The lambdas append in arrival order, so the comparison below checks both which signals
        // fire and their order.
        connect(&theme, &ThemeManager::themeChanged, this, [&] { signalsSeen << u"theme"_s; });
        connect(&theme, &ThemeManager::appearanceChanged, this, [&] { signalsSeen << u"appearance"_s; });
        action(theme);
        QCOMPARE(signalsSeen, emitted);
        // Reads the store only after the action, so it sees what the setter wrote.
        const QSettings settings;
        for (auto it = written.cbegin(); it != written.cend(); ++it) {
            if (it.value().isValid())
                QCOMPARE(it.key() + QLatin1Char('=') + settings.value(it.key()).toString(),
                    it.key() + QLatin1Char('=') + it.value().toString());
            else
                QVERIFY2(!settings.contains(it.key()), qPrintable(it.key()));
        }
        // Reads each listed property back through the meta-object and compares the QVariant with
        // the expected one.
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            QCOMPARE(theme.property(it.key().toLatin1().constData()), it.value());
    }

    // Under a dark-only style with the light choice stored, the first toggle stores the dark
    // choice (nothing shows), the second leaves the style for "normal" (still dark), the third
    // turns light.
    // A binding to an outline colour hears of a glass style change, which changes it.
    void outlineColoursFollowTheTheme()
    {
        ThemeManager theme;
        const QMetaObject &meta = ThemeManager::staticMetaObject;
        // Each property's notify signal is looked up through the meta-object, so the spy follows
        // whatever signal the property declares. Each pass flips glass and switches the style
        // between "glass" and "deep_blue", which changes the accent ("#FFD700" against "#385cd2",
        // or the user's blue when glass is off). The value must differ from the one before, and a
        // notification must be heard.
        for (const char *name : { "outlineColor", "itemBorder", "outlineColorHex" }) {
            QSignalSpy notified(&theme, meta.property(meta.indexOfProperty(name)).notifySignal());
            const QVariant before = theme.property(name);
            theme.setRealGlass(!theme.realGlass());
            // The state carries over between passes, so each property is checked after a different
            // glass and style change.
            theme.setRealGlassStyle(theme.realGlassStyle() == u"glass"_s ? u"deep_blue"_s : u"glass"_s);
            QVERIFY(theme.property(name) != before);
            QVERIFY(notified.size() >= 1);
        }
    }

    // Under a dark-only style with the light choice stored, the first toggle stores the dark
    // choice while nothing visible changes. The second leaves the style for "normal" and stays
    // dark, and the third turns light.
    void toggleUnderDarkOnlyStyle()
    {
        // "dark_clear" with the light choice stored starts out dark, as the first QVERIFY below
        // confirms.
        store(glassTheme(u"dark_clear"_s, false));
        ThemeManager theme;
        QSignalSpy changes(&theme, &ThemeManager::themeChanged);
        const struct
        {
            bool stored;
            QString style;
            bool isDark;
        } steps[] = {
            { true, u"dark_clear"_s, true },
            { true, u"normal"_s, true },
            { false, u"normal"_s, false },
        };
        QVERIFY(theme.isDark());
        for (const auto &step : steps) {
            theme.toggle();
            QCOMPARE(QSettings().value(kDark).toBool(), step.stored);
            QCOMPARE(theme.realGlassStyle(), step.style);
            QCOMPARE(theme.isDark(), step.isDark);
        }
        // Three themeChanged notifications over three toggles, including the first toggle, which
        // changes nothing visible.
        QCOMPARE(changes.size(), 3);
    }

    // The store is read once: a value written behind the theme's back is not seen until the next
    // start, while the setters' values are.
    void valuesAreReadOnce_data()
    {
        // "behind" is written straight into the store after construction. "kept" is what the
        // running instance must still report, and "nextStart" is what a new instance reports. For
        // the style, "royalglass" comes back as "glass" at the next start.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("behind");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("kept");
        QTest::addColumn<QVariant>("nextStart");
        QTest::newRow("dark") << kDark << QVariant(false) << "isDark" << QVariant(true) << QVariant(false);
        QTest::newRow("glass") << kGlass << QVariant(true) << "realGlass" << QVariant(false)
                               << QVariant(true);
        QTest::newRow("style") << kStyle << QVariant(u"royalglass"_s) << "realGlassStyle"
                               << QVariant(u"normal"_s) << QVariant(u"glass"_s);
        QTest::newRow("wallpaper") << kWallpaper << QVariant(u"sunset"_s) << "gstyleWallpaper"
                                   << QVariant(u"fluid"_s) << QVariant(u"sunset"_s);
        QTest::newRow("outlines") << kOutlineEnabled << QVariant(false) << "outlineEnabled" << QVariant(true)
                                  << QVariant(false);
        QTest::newRow("accent") << kAccentColor << QVariant(u"#ff0000"_s) << "outlineColorHex"
                                << QVariant(u"#007bff"_s) << QVariant(u"#ff0000"_s);
    }

    void valuesAreReadOnce()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, behind);
        QFETCH(QString, property);
        QFETCH(QVariant, kept);
        QFETCH(QVariant, nextStart);
        // Constructed before the write, so any change it reported would have to come from
        // rereading the store.
        const ThemeManager running;
        QSettings().setValue(key, behind);
        QCOMPARE(running.property(qPrintable(property)), kept);
        const ThemeManager next;
        QCOMPARE(next.property(qPrintable(property)), nextStart);
    }

    // The setter's value wins over a value written behind the theme's back.
    void settersUpdateTheKeptValues()
    {
        // After the store is changed behind the instance's back, the setter's red wins over the
        // stored green, and outlineEnabled still reports the kept true.
        ThemeManager theme;
        QSettings().setValue(kOutlineEnabled, false);
        QSettings().setValue(kAccentColor, u"#00ff00"_s);
        theme.setOutlineColor(QColor(Qt::red));
        QCOMPARE(theme.outlineColorHex(), u"#ff0000"_s);
        QVERIFY(theme.outlineEnabled());
        // The kept value was true, so this is a change. With outlines off, the hex reverts to the
        // standard blue while the store keeps the red from the setter.
        theme.setOutlineEnabled(false);
        QCOMPARE(theme.outlineColorHex(), u"#007bff"_s);
        QCOMPARE(QSettings().value(kAccentColor).toString(), u"#ff0000"_s);
    }

    // The user's accent, the outline and the item border.
    void outlines_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("accent");
        QTest::addColumn<QString>("outline");
        QTest::addColumn<QString>("item");
        // Takes the base map by value and adds the outline flag and the accent, so one classic or
        // glass map serves several cases.
        const auto with = [](QVariantMap values, bool enabled, const QString &accent) {
            values[kOutlineEnabled] = enabled;
            values[kAccentColor] = accent;
            return values;
        };
        const QVariantMap classicDark { { kDark, true } };
        const QVariantMap classicLight { { kDark, false } };
        const QString red = u"#ff0000"_s;
        // With outlines off, the user's red is ignored and the accent is the standard blue, the
        // outline falls back to the classic border, and the item border is fully transparent.
        // Under glass, the outline is the accent at 0.45. "deep_purple" and "gstyle" ignore the
        // user's red for their own accent, "gstyle" using the "fluid" wallpaper's "#FFD700". An
        // unreadable accent makes all three colours invalid.
        const struct
        {
            const char *name;
            QVariantMap stored;
            const char *accent, *outline, *item;
        } cases[] = {
            { "no colour stored", with(classicDark, true, {}), "\"#007BFF\"", "\"#007BFF\"", "\"#007BFF\"" },
            { "user colour", with(classicDark, true, red), "\"#FF0000\"", "\"#FF0000\"", "\"#FF0000\"" },
            { "outlines off, dark", with(classicDark, false, red), "\"#007BFF\"", "\"#252525\"",
                "#000000/0" },
            { "outlines off, light", with(classicLight, false, red), "\"#007BFF\"", "\"#E3E6EC\"",
                "#000000/0" },
            { "not a colour", with(classicDark, true, u"nonsense"_s), "invalid", "invalid", "invalid" },
            { "glass, user colour", with(glassTheme(u"normal"_s, true), true, red), "\"#FF0000\"",
                "#FF0000@0.45", "#FF0000@0.45" },
            { "glass, outlines off", with(glassTheme(u"normal"_s, false), false, red), "\"#007BFF\"",
                "#007BFF@0.45", "#000000/0" },
            { "dark_clear, user colour", with(glassTheme(u"dark_clear"_s, true), true, red), "\"#FF0000\"",
                "#FF0000@0.45", "#FF0000@0.45" },
            { "deep_purple's own", with(glassTheme(u"deep_purple"_s, true), true, red), "\"#a82e96\"",
                "#a82e96@0.45", "#a82e96@0.45" },
            { "gstyle's wallpaper", with(glassTheme(u"gstyle"_s, true), true, red), "\"#FFD700\"",
                "#FFD700@0.45", "#FFD700@0.45" },
        };
        for (const auto &c : cases)
            QTest::newRow(c.name) << c.stored << c.accent << c.outline << c.item;
    }

    void outlines()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, accent);
        QFETCH(QString, outline);
        QFETCH(QString, item);
        store(stored);
        const ThemeManager theme;
        compareColours(theme,
            { { u"accent"_s, colour(accent) }, { u"outlineColor"_s, colour(outline) },
                { u"itemBorder"_s, colour(item) } });
        // The hex must be QColor::name() of the expected accent, so it follows both the user's
        // colour and the style's own.
        QCOMPARE(theme.outlineColorHex(), colour(accent).name());
    }

    // The outline of a task card by status ("outline": the outline colour).
    void statusOutline_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("expected");
        const QVariantMap classic;
        // The statuses below are matched ignoring letter case and surrounding spaces, as
        // "COMPLETED", " Seeding " and " Paused" show.
        const QVariantMap glass = glassTheme(u"glass"_s, true);
        const QVariantMap gstyle = glassTheme(u"gstyle"_s, true);
        const QVariantMap normalDark = glassTheme(u"normal"_s, true);
        // Completed and seeding give success green under "normal" and "glass", but under "gstyle"
        // only error gives danger red while seeding keeps the outline. Classic gives the outline
        // for every status, with paused at opacity 0.4. Paused under glass is white alpha 60 in
        // dark and black alpha 40 in light, and a dark-only style stored with the light choice
        // counts as dark.
        const struct
        {
            const char *name;
            QVariantMap stored;
            const char *status, *expected;
        } cases[] = {
            { "completed, classic", classic, "completed", "outline" },
            { "completed, glass", normalDark, "COMPLETED", "\"#28A745\"" },
            { "seeding, glass", glass, " Seeding ", "\"#28A745\"" },
            { "seeding, gstyle", gstyle, " Seeding ", "outline" },
            { "error, gstyle", gstyle, "error", "\"#E74C3C\"" },
            { "failed, classic", classic, "Failed", "outline" },
            { "paused, classic", classic, "paused", "outline@0.4" },
            { "paused, glass dark", normalDark, " Paused", "#FFFFFF/60" },
            { "paused, glass light", glassTheme(u"normal"_s, false), "paused", "#000000/40" },
            { "paused, dark-only style", glassTheme(u"deep_blue"_s, false), "paused", "#FFFFFF/60" },
            { "other status", glass, "downloading", "outline" },
        };
        for (const auto &c : cases)
            QTest::newRow(c.name) << c.stored << c.status << c.expected;
    }

    void statusOutline()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, status);
        QFETCH(QString, expected);
        store(stored);
        const ThemeManager theme;
        QColor wanted;
        if (expected == QLatin1String("outline"))
            wanted = theme.outlineColor();
        else if (expected == QLatin1String("outline@0.4"))
            wanted = withAlphaF(theme.outlineColor(), 0.4);
        else
            wanted = colour(expected);
        QCOMPARE(shown(status, theme.outlineColorForStatus(status)), shown(status, wanted));
    }

    // Near-black on colours whose weighted brightness is above 0.6, white otherwise; the accent's
    // text follows the same rule.
    void contrastText_data()
    {
        // Greys sit right at the threshold whatever the weights: "#9a9a9a" is 154/255 ≈ 0.604,
        // above 0.6, and "#989898" is 152/255 ≈ 0.596, below. Pure green gets white text, so
        // green's weight alone stays under 0.6.
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("yellow") << "#ffff00"
                                << "\"#0E0E0E\"";
        QTest::newRow("blue") << "#0000ff"
                              << "\"#FFFFFF\"";
        QTest::newRow("green") << "#00ff00"
                               << "\"#FFFFFF\"";
        QTest::newRow("white") << "#ffffff"
                               << "\"#0E0E0E\"";
        QTest::newRow("black") << "#000000"
                               << "\"#FFFFFF\"";
        QTest::newRow("just above") << "#9a9a9a"
                                    << "\"#0E0E0E\"";
        QTest::newRow("just below") << "#989898"
                                    << "\"#FFFFFF\"";
    }

    void contrastText()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        // The given colour is also stored as the user's accent, so with glass off accentText must
        // follow the same contrast rule.
        store({ { kAccentColor, given } });
        const ThemeManager theme;
        QCOMPARE(shown(given, theme.contrastText(QColor::fromString(given))), shown(given, colour(expected)));
        QCOMPARE(shown(given, theme.accentText()), shown(given, colour(expected)));
    }

    void alphaKeepsTheColour()
    {
        // alpha() must keep the red, green and blue of its input and set only the opacity, here
        // 0.25.
        const ThemeManager theme;
        QCOMPARE(
            shown({}, theme.alpha(QColor::fromRgb(0x123456), 0.25)), shown({}, colour(u"#123456@0.25"_s)));
    }
};

// The test class is declared with Q_OBJECT in this .cpp, so its moc output is included at the end
// of the file.
QV_TEST_MAIN_IMPL(QGuiApplication, TestThemeManager)
#include "tst_thememanager.moc"
