import QtQuick

// The home page: the list of downloads with its header, filter and actions.
Item {
    id: homePage
}
