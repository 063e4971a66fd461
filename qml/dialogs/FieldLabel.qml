import QtQuick

// The caption above a field of the window's dialogs.
Text {
    font.pixelSize: 13
    font.bold: true
    color: Theme.textSecondary
}
