#pragma once

#include <QObject>

// The colour theme of the window, published to QML as "Theme". The palettes, dark mode and the
// glass styles arrive with the appearance settings; until then the classic look is the only one.
// PLACEHOLDER(ui): the palettes, dark mode and glass styles, and the signals of their changes.
class ThemeManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool realGlass READ realGlass NOTIFY appearanceChanged)
public:
    explicit ThemeManager(QObject *parent = nullptr);

    // True while a glass style is on: frameless windows then get a translucent backdrop.
    bool realGlass() const;

signals:
    void themeChanged();
    void appearanceChanged();
};
