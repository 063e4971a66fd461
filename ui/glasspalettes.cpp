#include "glasspalettes.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qv::ui {
namespace {

// Fills of the glass look are nearly opaque; borders carry an alpha of their own.
constexpr int kGlassAlpha = 250;
constexpr int kLightHoverAlpha = 240;
constexpr int kLightSurfaceAlpha = 230;
constexpr int kLightGlassSurfaceAlpha = 225;
constexpr QRgb kWhite = 0xFFFFFF;

QColor withAlpha(QRgb rgb, int alpha)
{
    QColor colour = QColor::fromRgb(rgb);
    colour.setAlpha(alpha);
    return colour;
}

QColor withAlphaF(QRgb rgb, double alpha)
{
    QColor colour = QColor::fromRgb(rgb);
    colour.setAlphaF(float(alpha));
    return colour;
}

// The first row whose name equals `name`, or null.
template <typename Row, std::size_t N> const Row *findRow(const Row (&rows)[N], const QString &name)
{
    const auto found = std::find_if(
        std::begin(rows), std::end(rows), [&](const Row &row) { return name == QLatin1String(row.name); });
    return found == std::end(rows) ? nullptr : found;
}

// The row of `name`; no row matches -> the table's first row, its default.
template <typename Row, std::size_t N> const Row &rowFor(const Row (&rows)[N], const QString &name)
{
    const Row *row = findRow(rows, name);
    return row ? *row : rows[0];
}

// A full palette: five fills at the glass alpha and the border.
struct GlassRow
{
    const char *name;
    QRgb background, sidebar, surface, glassSurface, surfaceHover, border;
    int borderAlpha;

    SurfacePalette palette() const
    {
        return { withAlpha(background, kGlassAlpha), withAlpha(sidebar, kGlassAlpha),
            withAlpha(surface, kGlassAlpha), withAlpha(glassSurface, kGlassAlpha),
            withAlpha(surfaceHover, kGlassAlpha), withAlpha(border, borderAlpha) };
    }
};

// The styles that are always dark.
const GlassRow kDarkOnlyStyles[] = {
    { "dark_clear", 0x08090F, 0x0C0D14, 0x10111A, 0x0E0F17, 0x181924, 0xFFFFFF, 25 },
    { "deep_blue", 0x080A14, 0x0A0C18, 0x0E1220, 0x0C101C, 0x141A2E, 0xFFFFFF, 35 },
    { "deep_purple", 0x0E0816, 0x120A1A, 0x180E24, 0x140C1E, 0x241632, 0xFFFFFF, 35 },
    { "glass", 0x10081E, 0x140A23, 0x180E26, 0x140C1E, 0x241636, 0xD4AF37, 56 },
};
// "normal" and every style name the look does not know.
const GlassRow kOtherStyleDark = { "", 0x08090F, 0x0C0D14, 0x10111A, 0x0E0F17, 0x181A26, 0xFFFFFF, 30 };
const GlassRow kOtherStyleLight = { "", 0xF5F7FA, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xEBEEF4, 0x000000, 15 };

struct StyleAccentRow
{
    const char *name;
    QRgb accent, warning;
};

// Styles with an accent and a warning of their own; the others take the user's accent.
const StyleAccentRow kStyleAccents[] = {
    { "glass", 0xFFD700, 0xFFD700 },
    { "deep_blue", 0x385cd2, 0xf5af19 },
    { "deep_purple", 0xa82e96, 0xe0a8ff },
};

// Wallpapers, dark variant; the first row serves "fluid" and every name without a row. The older
// names ("aurora" and on) are renamed when the settings are loaded, so their rows serve only a name
// set while the program runs.
const GlassRow kWallpapersDark[] = {
    { "fluid", 0x10081E, 0x140A23, 0x180E26, 0x140C1E, 0x241636, 0xD4AF37, 56 },
    { "sunset", 0x1C0E08, 0x22120A, 0x2C170D, 0x22120A, 0x381E12, 0xFF9F0A, 56 },
    { "sahara", 0x1E140F, 0x261812, 0x301E16, 0x261812, 0x3A241A, 0xE76F51, 56 },
    { "forest", 0x061A12, 0x082419, 0x0A3023, 0x082419, 0x0E402F, 0x2ECC71, 56 },
    { "nordic", 0x08121A, 0x0A1824, 0x0E2030, 0x0A1824, 0x142A40, 0x4FACFE, 56 },
    // "nord" and "catppuccin" have no card fill of their own: the default one.
    { "nord", 0x2E3440, 0x242933, 0x3B4252, 0x140C1E, 0x434C5E, 0x4C566A, 80 },
    { "cherry", 0x1C060E, 0x240812, 0x300A18, 0x240812, 0x3C0E1E, 0xE91E63, 56 },
    { "nebula", 0x100A1C, 0x160E26, 0x1C1230, 0x160E26, 0x22163A, 0xC084FC, 56 },
    { "indigo", 0x0A0E20, 0x0E1228, 0x121834, 0x0E1228, 0x182048, 0x3F51B5, 56 },
    { "catppuccin", 0x1E1E2E, 0x181825, 0x313244, 0x140C1E, 0x45475A, 0xB4BEFE, 56 },
    { "coal", 0x0C0C0C, 0x121212, 0x161616, 0x121212, 0x1E1E1E, 0xFFFFFF, 35 },
    { "aurora", 0x041C18, 0x06241F, 0x083029, 0x06241F, 0x0C4037, 0x00CDAC, 56 },
    { "monochrome", 0x111111, 0x161616, 0x1A1A1A, 0x161616, 0x222222, 0xFFFFFF, 35 },
    { "citrus", 0x180C04, 0x201006, 0x2C1608, 0x201006, 0x381C0C, 0xF5AF19, 56 },
    { "sakura", 0x281419, 0x2E161C, 0x381A20, 0x2E161C, 0x421E26, 0xFF8EBB, 56 },
    { "oceanic", 0x0A1919, 0x0E2020, 0x122626, 0x0E2020, 0x162C2C, 0x34D399, 56 },
    { "lavender", 0x12081C, 0x180A26, 0x1E0E30, 0x180A26, 0x281240, 0x9C27B0, 56 },
};

// Light variant: the cards are white whatever the wallpaper.
struct LightRow
{
    const char *name;
    QRgb background, sidebar, surfaceHover, border;
    int borderAlpha;
};

const LightRow kWallpapersLight[] = {
    { "fluid", 0xF8F5FD, 0xF3ECFA, 0xEBE1F5, 0xD4AF37, 80 },
    { "sunset", 0xFDF4EB, 0xFAEBDC, 0xFAE6D7, 0xFF9F0A, 80 },
    { "sahara", 0xFDF2EB, 0xFAE8DC, 0xFAE1D2, 0xE76F51, 80 },
    { "forest", 0xEBF9F2, 0xDCF4E6, 0xD2F0E1, 0x2ECC71, 80 },
    { "nordic", 0xF0F8FF, 0xE1F0FA, 0xD7E6F5, 0x4FACFE, 80 },
    { "nord", 0xECEFF4, 0xE5E9F0, 0xC8D0E0, 0xD8DEE9, 80 },
    { "cherry", 0xFFF0F5, 0xFADCE6, 0xF5D7E1, 0xE91E63, 80 },
    { "nebula", 0xF8F2FF, 0xF0E6FA, 0xE6DCF5, 0xC084FC, 80 },
    { "indigo", 0xF0F2FC, 0xE6EAF8, 0xDCE2F6, 0x3F51B5, 80 },
    { "catppuccin", 0xEFF1F5, 0xE6E9EF, 0xBCC0CC, 0x8C8FA1, 80 },
    { "coal", 0xF2F2F2, 0xE6E6E6, 0xDCDCDC, 0x434343, 80 },
    { "aurora", 0xEBF8F6, 0xE1F3F0, 0xD7F0EB, 0x00CDAC, 80 },
    { "monochrome", 0xF6F6F6, 0xEEEEEE, 0xE6E6E6, 0x000000, 30 },
    { "citrus", 0xFFFDEB, 0xFAF5D7, 0xF5EBCD, 0xF5AF19, 80 },
    { "sakura", 0xFFEBF0, 0xFADCE1, 0xF5D7DC, 0xFF8EBB, 80 },
    { "oceanic", 0xEBFAF7, 0xDCF5F0, 0xD7F0EB, 0x34D399, 80 },
    { "lavender", 0xF8F0FF, 0xF0E1FA, 0xE6D7F5, 0x9C27B0, 80 },
};

// Accent (the same in both variants) and warning, dark and light.
struct AccentRow
{
    const char *name;
    QRgb accent, warningDark, warningLight;
};

const AccentRow kWallpaperAccents[] = {
    { "fluid", 0xFFD700, 0xf5af19, 0xf5af19 },
    { "sunset", 0xff9f0a, 0xffc04d, 0xffc04d },
    { "sahara", 0xe76f51, 0xf4a261, 0xf4a261 },
    { "forest", 0x2ecc71, 0xa6e3a1, 0xa6e3a1 },
    { "nordic", 0x29b6f6, 0x81a1c1, 0x81a1c1 },
    { "nord", 0x88c0d0, 0xebcb8b, 0xd08770 },
    { "cherry", 0xe91e63, 0xf5c2e7, 0xf5c2e7 },
    { "nebula", 0xc084fc, 0xcba6f7, 0xcba6f7 },
    { "indigo", 0x5c6bc0, 0x89b4fa, 0x89b4fa },
    { "catppuccin", 0xcba6f7, 0xf9e2af, 0xdf8e1d },
    { "coal", 0x8e8e93, 0xa6adc8, 0xa6adc8 },
    { "aurora", 0x00cdac, 0xf5af19, 0xf5af19 },
    { "monochrome", 0xa0a0a5, 0xf5af19, 0xf5af19 },
    { "citrus", 0xff9f0a, 0xf5af19, 0xf5af19 },
    { "sakura", 0xff8ebb, 0xf5af19, 0xf5af19 },
    { "oceanic", 0x34d399, 0xf5af19, 0xf5af19 },
    { "lavender", 0xab47bc, 0xf5af19, 0xf5af19 },
};

struct GlowRow
{
    const char *name;
    QRgb glow[3];
};

const GlowRow kWallpaperGlows[] = {
    { "fluid", { 0x2b1f4d, 0x141f36, 0x411d31 } },
    { "sunset", { 0xf39c12, 0xd35400, 0xc0392b } },
    { "sahara", { 0xf4a261, 0xe76f51, 0x2a9d8f } },
    { "forest", { 0x11998e, 0x38ef7d, 0x0a3d30 } },
    { "nordic", { 0x4facfe, 0x00f2fe, 0x1b2d3d } },
    { "nord", { 0x88c0d0, 0x81a1c1, 0x5e81ac } },
    { "cherry", { 0xe91e63, 0x880e4f, 0x3b0922 } },
    { "nebula", { 0xda70d6, 0x8a2be2, 0x0f0c1b } },
    { "indigo", { 0x3f51b5, 0x1a237e, 0x0d1b2a } },
    { "catppuccin", { 0xcba6f7, 0x89b4fa, 0xf5c2e7 } },
    { "coal", { 0x434343, 0x222222, 0x0d0d0d } },
    { "aurora", { 0x02aab0, 0x00cdac, 0x003a40 } },
    { "monochrome", { 0x2c3e50, 0x1a252f, 0x111111 } },
    { "citrus", { 0xf5af19, 0xf12711, 0x380d00 } },
    { "sakura", { 0xffb7b2, 0xffc6ff, 0x5e3e4a } },
    { "oceanic", { 0xa8ff78, 0x78ffd6, 0x0f2027 } },
    { "lavender", { 0x9c27b0, 0x673ab7, 0x2e1544 } },
};

// Opacity of each wallpaper glow, dark and light.
const double kWallpaperGlowAlpha[3][2] = { { 0.18, 0.10 }, { 0.15, 0.08 }, { 0.12, 0.06 } };

struct FixedGlow
{
    QRgb colour;
    double alpha;
};
const FixedGlow kGlassStyleGlows[3] = { { 0x2b1f4d, 0.45 }, { 0x141f36, 0.40 }, { 0x411d31, 0.35 } };

// Glows around an accent: its hue turned by `hueShift` (a fraction of the circle), its
// saturation and value scaled, at an opacity for dark and one for light.
struct AccentGlow
{
    double hueShift, saturation, value, alphaDark, alphaLight;
};
const AccentGlow kAccentGlows[3] = {
    { 0.0, 0.65, 0.85, 0.18, 0.12 },
    { 0.08, 0.60, 0.80, 0.15, 0.10 },
    { -0.08, 0.70, 0.90, 0.12, 0.08 },
};

bool validSpot(int spot)
{
    return spot >= 1 && spot <= 3;
}

} // namespace

bool isDarkOnlyStyle(const QString &style)
{
    return findRow(kDarkOnlyStyles, style) != nullptr;
}

SurfacePalette glassStylePalette(const QString &style, bool dark)
{
    if (const GlassRow *row = findRow(kDarkOnlyStyles, style))
        return row->palette();
    return (dark ? kOtherStyleDark : kOtherStyleLight).palette();
}

std::optional<AccentPair> glassStyleAccents(const QString &style)
{
    if (const StyleAccentRow *row = findRow(kStyleAccents, style))
        return AccentPair { QColor::fromRgb(row->accent), QColor::fromRgb(row->warning) };
    return std::nullopt;
}

SurfacePalette wallpaperPalette(const QString &wallpaper, bool dark)
{
    if (dark)
        return rowFor(kWallpapersDark, wallpaper).palette();
    const LightRow &row = rowFor(kWallpapersLight, wallpaper);
    return { withAlpha(row.background, kGlassAlpha), withAlpha(row.sidebar, kGlassAlpha),
        withAlpha(kWhite, kLightSurfaceAlpha), withAlpha(kWhite, kLightGlassSurfaceAlpha),
        withAlpha(row.surfaceHover, kLightHoverAlpha), withAlpha(row.border, row.borderAlpha) };
}

AccentPair wallpaperAccents(const QString &wallpaper, bool dark)
{
    const AccentRow &row = rowFor(kWallpaperAccents, wallpaper);
    return { QColor::fromRgb(row.accent), QColor::fromRgb(dark ? row.warningDark : row.warningLight) };
}

QColor wallpaperGlow(const QString &wallpaper, int spot, bool dark)
{
    if (!validSpot(spot))
        return {};
    return withAlphaF(
        rowFor(kWallpaperGlows, wallpaper).glow[spot - 1], kWallpaperGlowAlpha[spot - 1][dark ? 0 : 1]);
}

QColor glassStyleGlow(int spot)
{
    if (!validSpot(spot))
        return {};
    const FixedGlow &glow = kGlassStyleGlows[spot - 1];
    return withAlphaF(glow.colour, glow.alpha);
}

QColor accentGlow(const QColor &accent, int spot, bool dark)
{
    if (!validSpot(spot) || !accent.isValid())
        return {};
    const AccentGlow &glow = kAccentGlows[spot - 1];
    // A grey has no hue (-1); its saturation is 0, so any hue gives the same grey.
    const double hue = std::max(0.0, double(accent.hsvHueF()));
    QColor colour = QColor::fromHsvF(float(std::fmod(hue + glow.hueShift + 1.0, 1.0)),
        float(glow.saturation * accent.hsvSaturationF()), float(glow.value * accent.valueF()))
                        .toRgb();
    colour.setAlphaF(float(dark ? glow.alphaDark : glow.alphaLight));
    return colour;
}

} // namespace qv::ui
