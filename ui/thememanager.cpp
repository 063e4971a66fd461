#include "thememanager.h"

#include <QDebug>

#include <utility>

ThemeManager::ThemeManager(QObject *parent)
    : QObject(parent)
{
}

// PLACEHOLDER(ui): a glass style chosen in the appearance settings.
bool ThemeManager::realGlass() const
{
    static bool told = false;
    if (!std::exchange(told, true))
        qInfo() << "[ThemeManager] no glass styles in this build: windows get no translucent backdrop";
    return false;
}
