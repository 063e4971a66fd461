import QtQuick
import QtQuick.Controls

// An entry of a task row's menus; a disabled one fades.
MenuItem {
    opacity: enabled ? 1 : 0.45
}
