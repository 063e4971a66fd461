import QtQuick

// How the main window reacts to the controller's signals: dialogs, toasts, progress windows.
Item {
    id: mainEvents
    property var window: null
}
