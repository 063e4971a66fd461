#pragma once

#include <QColor>
#include <QString>

#include <optional>

// The colours of the glass look: its named styles and the wallpapers of the style "gstyle". Names
// are matched exactly, letter case included; a name without a row of its own gets the table's
// default.
namespace qv::ui {

// The fills and the border of a window.
struct SurfacePalette
{
    QColor background;
    QColor sidebar;
    QColor surface;
    QColor glassSurface;
    QColor surfaceHover;
    QColor border;
};

struct AccentPair
{
    QColor accent;
    QColor warning;
};

// Whether `style` is one of the glass styles that are always dark.
bool isDarkOnlyStyle(const QString &style);
// The palette of a glass style; `dark` chooses the variant of the styles that have two ("normal"
// and every name the look does not know).
SurfacePalette glassStylePalette(const QString &style, bool dark);
// The accent and warning of a glass style that has its own; none for the others.
std::optional<AccentPair> glassStyleAccents(const QString &style);

// The palette, accent and warning of the style "gstyle" over `wallpaper`, dark or light.
SurfacePalette wallpaperPalette(const QString &wallpaper, bool dark);
AccentPair wallpaperAccents(const QString &wallpaper, bool dark);

// The glows of the animated glass background, spot 1 to 3 (an invalid colour for other spots):
// those of `wallpaper` under the style "gstyle", the fixed ones of the style "glass", and for
// every other style three shades around `accent`.
QColor wallpaperGlow(const QString &wallpaper, int spot, bool dark);
QColor glassStyleGlow(int spot);
QColor accentGlow(const QColor &accent, int spot, bool dark);

} // namespace qv::ui
