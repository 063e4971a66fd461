#pragma once

#include "ui/glasspalettes.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <optional>

// The one source of colours for the window, published to QML as "Theme": the dark/light choice,
// the glass look with its named styles, and the wallpaper palettes of the style "gstyle".
//
// The settings store is read once, in the constructor, and the values are kept in memory; each
// setter writes the store and updates its value. Nothing else writes these keys while the program
// runs: the factory reset clears the whole store and then restarts the program, whose new theme
// reads the cleared store.
class ThemeManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isDark READ isDark WRITE setDark NOTIFY themeChanged)
    Q_PROPERTY(bool realGlass READ realGlass WRITE setRealGlass NOTIFY themeChanged)
    Q_PROPERTY(QString realGlassStyle READ realGlassStyle WRITE setRealGlassStyle NOTIFY themeChanged)
    Q_PROPERTY(QString gstyleWallpaper READ gstyleWallpaper WRITE setGstyleWallpaper NOTIFY themeChanged)
    Q_PROPERTY(QString uiFont READ uiFont CONSTANT)
    Q_PROPERTY(QColor background READ background NOTIFY themeChanged)
    Q_PROPERTY(QColor sidebar READ sidebar NOTIFY themeChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY themeChanged)
    Q_PROPERTY(QColor surfaceHover READ surfaceHover NOTIFY themeChanged)
    Q_PROPERTY(QColor border READ border NOTIFY themeChanged)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY themeChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY themeChanged)
    Q_PROPERTY(QColor textMuted READ textMuted NOTIFY themeChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY themeChanged)
    Q_PROPERTY(QColor accentHover READ accentHover NOTIFY themeChanged)
    Q_PROPERTY(QColor accentText READ accentText NOTIFY themeChanged)
    Q_PROPERTY(QColor success READ success NOTIFY themeChanged)
    Q_PROPERTY(QColor warning READ warning NOTIFY themeChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY themeChanged)
    Q_PROPERTY(QColor controlBg READ controlBg NOTIFY themeChanged)
    Q_PROPERTY(QColor controlBorder READ controlBorder NOTIFY themeChanged)
    Q_PROPERTY(QColor controlTextActive READ controlTextActive NOTIFY themeChanged)
    Q_PROPERTY(QColor activeAmber READ activeAmber NOTIFY themeChanged)
    Q_PROPERTY(bool outlineEnabled READ outlineEnabled WRITE setOutlineEnabled NOTIFY appearanceChanged)
    Q_PROPERTY(QColor glassSurface READ glassSurface NOTIFY themeChanged)
    // The outline colours follow the glass style, the wallpaper and the dark choice as well as
    // the outline settings, so they announce themselves with every theme change: the outline
    // setters emit themeChanged after appearanceChanged.
    Q_PROPERTY(QColor outlineColor READ outlineColor WRITE setOutlineColor NOTIFY themeChanged)
    Q_PROPERTY(QColor itemBorder READ itemBorder NOTIFY themeChanged)
    Q_PROPERTY(QString outlineColorHex READ outlineColorHex NOTIFY themeChanged)

public:
    explicit ThemeManager(QObject *parent = nullptr);

    // Dark unless the user chose light; a dark-only glass style is dark whatever the choice.
    bool isDark() const;
    // With glass on and a dark-only style, asking for light switches the style to "normal" and
    // keeps the stored choice.
    void setDark(bool dark);
    // True while the glass look is on: frameless windows then get a translucent backdrop.
    bool realGlass() const { return m_realGlass; }
    void setRealGlass(bool on);
    // Any name is accepted; names the look does not know behave as "normal".
    QString realGlassStyle() const { return m_glassStyle; }
    void setRealGlassStyle(const QString &style);
    // Any name is accepted; names without a palette of their own get the default one.
    QString gstyleWallpaper() const { return m_wallpaper; }
    void setGstyleWallpaper(const QString &wallpaper);
    QString uiFont() const;

    QColor background() const;
    QColor sidebar() const;
    QColor surface() const;
    QColor surfaceHover() const;
    QColor border() const;
    QColor textPrimary() const;
    QColor textSecondary() const;
    QColor textMuted() const;
    QColor accent() const;
    QColor accentHover() const;
    QColor accentText() const;
    QColor success() const;
    QColor warning() const;
    QColor danger() const;
    QColor controlBg() const;
    QColor controlBorder() const;
    QColor controlTextActive() const;
    QColor activeAmber() const;
    bool outlineEnabled() const { return m_outlineEnabled; }
    QColor glassSurface() const;
    QColor outlineColor() const;
    // The outline while outlines are on, otherwise fully transparent.
    QColor itemBorder() const;
    // The accent as "#rrggbb".
    QString outlineColorHex() const;

signals:
    void themeChanged();
    void appearanceChanged();

public slots:
    void toggle();
    // Stores the colour opaque ("#rrggbb") and signals even when it was already the stored one.
    void setOutlineColor(const QColor &colour);
    void setOutlineEnabled(bool enabled);

public:
    // Near-black on light colours, white on dark ones.
    Q_INVOKABLE QColor contrastText(const QColor &colour) const;
    // The outline of a task card in `status` (any letter case, blanks around it ignored).
    Q_INVOKABLE QColor outlineColorForStatus(const QString &status) const;
    // `color` with its opacity set to `opacity` (0 to 1).
    Q_INVOKABLE QColor alpha(const QColor &color, double opacity) const;
    // The colour of glow `spot` (1 to 3) of the animated glass background, chosen by the glass
    // style (the background is drawn only while glass is on); invalid for any other spot. Changes
    // with themeChanged.
    Q_INVOKABLE QColor glowColor(int spot) const;

private:
    qv::ui::SurfacePalette palette() const;
    // The accent and warning of the glass look, when its style has colours of its own.
    std::optional<qv::ui::AccentPair> glassAccents() const;
    // The accent the user picked while outlines are on, otherwise the standard blue.
    QColor userAccent() const;
    QColor byDark(QRgb dark, QRgb light) const;

    bool m_dark = true;
    bool m_realGlass = false;
    QString m_glassStyle = QStringLiteral("default");
    QString m_wallpaper = QStringLiteral("fluid");
    // Kept from the store like the members above, so no getter reads it.
    bool m_outlineEnabled = true;
    QString m_accentColor;
};
