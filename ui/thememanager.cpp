/*
 * Holds the look's choices (dark, glass on or off, glass style, wallpaper, outline, accent) and
 * derives every colour from them on each call. The constructor reads the stored choices once and
 * maps legacy names to current ones. Each setter writes through keepChanged and emits themeChanged
 * only on a real change. palette() picks the classic, wallpaper or glass-style table, and the
 * accents of glassAccents() override the user's accent whenever glass supplies them.
 */
#include "thememanager.h"

#include <QFontDatabase>
#include <QSettings>

using qv::ui::AccentPair;
using qv::ui::SurfacePalette;

namespace {

const QString kDarkKey = QStringLiteral("theme/dark");
const QString kGlassKey = QStringLiteral("theme/realGlass");
const QString kGlassStyleKey = QStringLiteral("theme/realGlassStyle");
const QString kWallpaperKey = QStringLiteral("theme/gstyleWallpaper");
const QString kOutlineEnabledKey = QStringLiteral("appearance/outlineEnabled");
const QString kAccentColorKey = QStringLiteral("appearance/accentColor");

const QString kGstyle = QStringLiteral("gstyle");
const QString kGlassStyle = QStringLiteral("glass");
const QString kNormalStyle = QStringLiteral("normal");

constexpr QRgb kDefaultAccent = 0x007BFF;

// One renaming: a stored name `from` is read as `to`.
struct Rename
{
    const char *from;
    const char *to;
};

// Names earlier versions stored. They are read under their current names; the store keeps the old
// name until the user picks another.
const Rename kLegacyStyles[] = { { "default", "normal" }, { "royalglass", "glass" } };
const Rename kLegacyWallpapers[] = {
    { "citrus", "sunset" },
    { "aurora", "forest" },
    { "sakura", "cherry" },
    { "oceanic", "forest" },
    { "lavender", "nebula" },
    { "monochrome", "coal" },
};

// Keeps `value` and writes it under `key`; false, keeping and writing nothing, when it equals the
// kept value.
template <typename T> bool keepChanged(T &kept, const T &value, const QString &key)
{
    // Comparing first spares an unchanged value the write to the store and spares the callers the
    // signal.
    if (value == kept)
        return false;
    kept = value;
    QSettings().setValue(key, value);
    return true;
}

// The `to` of the first row whose `from` equals `stored` exactly, else `stored` itself; a stored
// "citrus" reads as "sunset".
template <std::size_t N> QString currentName(const QString &stored, const Rename (&renames)[N])
{
    for (const Rename &rename : renames) {
        if (stored == QLatin1String(rename.from))
            return QLatin1String(rename.to);
    }
    return stored;
}

// The look without glass: opaque, dark or light.
const SurfacePalette kClassicDark = { QColor(0x0A0A0A), QColor(0x181818), QColor(0x181818), QColor(0x181818),
    QColor(0x222222), QColor(0x252525) };
const SurfacePalette kClassicLight = { QColor(0xF7F8FA), QColor(0xFFFFFF), QColor(0xFFFFFF), QColor(0xFFFFFF),
    QColor(0xEEF1F6), QColor(0xE3E6EC) };

} // namespace

ThemeManager::ThemeManager(QObject *parent)
    : QObject(parent)
{
    // The store is read only here; afterwards the members are what counts, and the setters write
    // them back.
    const QSettings settings;
    m_dark = settings.value(kDarkKey, true).toBool();
    m_realGlass = settings.value(kGlassKey, false).toBool();
    // m_glassStyle may hold "normal" while the store still holds "default".
    m_glassStyle = currentName(settings.value(kGlassStyleKey, kNormalStyle).toString(), kLegacyStyles);
    m_wallpaper
        = currentName(settings.value(kWallpaperKey, QStringLiteral("fluid")).toString(), kLegacyWallpapers);
    m_outlineEnabled = settings.value(kOutlineEnabledKey, true).toBool();
    // An absent key gives an empty string, which userAccent() turns into the default accent.
    m_accentColor = settings.value(kAccentColorKey).toString();
}

bool ThemeManager::isDark() const
{
    // Glass on with style "deep_blue" reads as dark even when m_dark is false.
    return (m_realGlass && qv::ui::isDarkOnlyStyle(m_glassStyle)) || m_dark;
}

void ThemeManager::setDark(bool dark)
{
    // A dark-only style cannot turn light: light means leaving it for the style that follows the
    // choice, and the stored choice stays as it is.
    if (m_realGlass && !dark && qv::ui::isDarkOnlyStyle(m_glassStyle)) {
        // Only the style changes; m_dark keeps its value, so after the switch the look is light
        // only if m_dark was already false.
        setRealGlassStyle(kNormalStyle);
        return;
    }
    if (keepChanged(m_dark, dark, kDarkKey))
        emit themeChanged();
}

void ThemeManager::setRealGlass(bool on)
{
    if (keepChanged(m_realGlass, on, kGlassKey))
        emit themeChanged();
}

void ThemeManager::setRealGlassStyle(const QString &style)
{
    if (keepChanged(m_glassStyle, style, kGlassStyleKey))
        emit themeChanged();
}

void ThemeManager::setGstyleWallpaper(const QString &wallpaper)
{
    if (keepChanged(m_wallpaper, wallpaper, kWallpaperKey))
        emit themeChanged();
}

QString ThemeManager::uiFont() const
{
    // Follows the platform's general font; nothing is stored for it.
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

SurfacePalette ThemeManager::palette() const
{
    // This uses m_dark rather than isDark(); the dark-only styles get their fixed palette in
    // glassStylePalette() whatever `dark` is.
    if (!m_realGlass)
        return m_dark ? kClassicDark : kClassicLight;
    if (m_glassStyle == kGstyle)
        return qv::ui::wallpaperPalette(m_wallpaper, m_dark);
    return qv::ui::glassStylePalette(m_glassStyle, m_dark);
}

QColor ThemeManager::background() const
{
    return palette().background;
}

QColor ThemeManager::sidebar() const
{
    return palette().sidebar;
}

QColor ThemeManager::surface() const
{
    return palette().surface;
}

QColor ThemeManager::surfaceHover() const
{
    return palette().surfaceHover;
}

QColor ThemeManager::border() const
{
    return palette().border;
}

QColor ThemeManager::glassSurface() const
{
    return palette().glassSurface;
}

// Uses isDark(), so text and control colours turn dark under a dark-only style even when the
// stored choice is light.
QColor ThemeManager::byDark(QRgb dark, QRgb light) const
{
    return QColor::fromRgb(isDark() ? dark : light);
}

QColor ThemeManager::textPrimary() const
{
    return byDark(0xECECEC, 0x111827);
}

QColor ThemeManager::textSecondary() const
{
    return byDark(0xA0A0A5, 0x4B5563);
}

QColor ThemeManager::textMuted() const
{
    return byDark(0x707075, 0x9098A5);
}

QColor ThemeManager::controlBg() const
{
    return byDark(0x222222, 0xF3F4F6);
}

QColor ThemeManager::controlBorder() const
{
    return byDark(0x333333, 0xE5E7EB);
}

QColor ThemeManager::controlTextActive() const
{
    return byDark(0xFFFFFF, 0x111827);
}

std::optional<AccentPair> ThemeManager::glassAccents() const
{
    // No override without glass, so accent() falls back to the user's accent.
    if (!m_realGlass)
        return std::nullopt;
    if (m_glassStyle == kGstyle)
        return qv::ui::wallpaperAccents(m_wallpaper, m_dark);
    // None for styles without an accent row, such as "normal" or "dark_clear".
    return qv::ui::glassStyleAccents(m_glassStyle);
}

QColor ThemeManager::userAccent() const
{
    // A stored text that is no colour gives an invalid colour, shown as it is.
    if (m_outlineEnabled && !m_accentColor.isEmpty())
        return QColor::fromString(m_accentColor);
    return QColor::fromRgb(kDefaultAccent);
}

QColor ThemeManager::accent() const
{
    const auto glass = glassAccents();
    return glass ? glass->accent : userAccent();
}

QColor ThemeManager::accentHover() const
{
    // darker(135) divides the colour's value by 1.35, so a value of 255 becomes about 189.
    return accent().darker(135);
}

QColor ThemeManager::accentText() const
{
    return contrastText(accent());
}

QColor ThemeManager::success() const
{
    return QColor::fromRgb(0x28A745);
}

QColor ThemeManager::warning() const
{
    // Without a glass accent the stored choice decides, even under a dark-only style.
    const auto glass = glassAccents();
    // m_dark, not isDark(), chooses here.
    return glass ? glass->warning : QColor::fromRgb(m_dark ? 0xF59E0B : 0xB7791F);
}

QColor ThemeManager::danger() const
{
    return QColor::fromRgb(0xE74C3C);
}

QColor ThemeManager::activeAmber() const
{
    return QColor::fromRgb(0xE67E22);
}

QColor ThemeManager::outlineColor() const
{
    // Under glass the outline is always the accent at 45% opacity, whether the outline is on or
    // off.
    if (m_realGlass)
        return alpha(accent(), 0.45);
    if (m_outlineEnabled)
        return userAccent();
    // Classic look without outline: the plain border colour.
    return m_dark ? kClassicDark.border : kClassicLight.border;
}

QColor ThemeManager::itemBorder() const
{
    // Fully transparent when the outline is off, whatever outlineColor() would give.
    return m_outlineEnabled ? outlineColor() : QColor(0, 0, 0, 0);
}

QString ThemeManager::outlineColorHex() const
{
    // The accent's "#rrggbb", which under glass is the style's accent, not the stored one.
    return accent().name();
}

void ThemeManager::toggle()
{
    // Goes through setDark(), so under a dark-only style with m_dark true this leaves the style
    // for "normal".
    setDark(!m_dark);
}

void ThemeManager::setOutlineColor(const QColor &colour)
{
    // Written and signalled on every call, also when the colour is the stored one.
    m_accentColor = colour.name();
    QSettings().setValue(kAccentColorKey, m_accentColor);
    emit appearanceChanged();
    emit themeChanged();
}

void ThemeManager::setOutlineEnabled(bool enabled)
{
    if (!keepChanged(m_outlineEnabled, enabled, kOutlineEnabledKey))
        return;
    emit appearanceChanged();
    emit themeChanged();
}

QColor ThemeManager::contrastText(const QColor &colour) const
{
    // Weighted brightness: the gold 0xFFD700 gives about 0.79 and takes dark text; the blue
    // 0x007BFF gives about 0.40 and takes white.
    const double luminance = 0.299 * colour.redF() + 0.587 * colour.greenF() + 0.114 * colour.blueF();
    return QColor::fromRgb(luminance > 0.6 ? 0x0E0E0E : 0xFFFFFF);
}

QColor ThemeManager::outlineColorForStatus(const QString &status) const
{
    // Trimmed and lower-cased, so " Seeding" matches "seeding".
    const QString s = status.trimmed().toLower();
    if (s == QLatin1String("completed") || s == QLatin1String("seeding")) {
        // Green only under glass styles other than "gstyle"; everywhere else it falls through to
        // outlineColor().
        if (m_realGlass && m_glassStyle != kGstyle)
            return success();
    } else if (s == QLatin1String("error") || s == QLatin1String("failed")) {
        if (m_realGlass)
            return danger();
    } else if (s == QLatin1String("paused")) {
        if (!m_realGlass)
            return alpha(outlineColor(), 0.4);
        // Under glass a paused item gets a faint white or black by isDark() instead of the accent.
        return isDark() ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 40);
    }
    return outlineColor();
}

QColor ThemeManager::alpha(const QColor &color, double opacity) const
{
    QColor copy = color;
    // Replaces any alpha the colour had rather than scaling it.
    copy.setAlphaF(float(opacity));
    return copy;
}

QColor ThemeManager::glowColor(int spot) const
{
    // The glass switch is not checked here, only the style name, and the glow follows isDark().
    if (m_glassStyle == kGstyle)
        return qv::ui::wallpaperGlow(m_wallpaper, spot, isDark());
    if (m_glassStyle == kGlassStyle)
        return qv::ui::glassStyleGlow(spot);
    // Every other style, "normal" included, gets three shades around the current accent.
    return qv::ui::accentGlow(accent(), spot, isDark());
}
