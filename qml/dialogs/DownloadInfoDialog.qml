import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Layouts
import "EventRules.js" as Rules

// The Add Download window: one link (with its suggested name and, when known, its size) or
// several links, one a line; the folder to save into; start now or put in the queue. It asks
// the main window to add through `requestStart` (one link) or `requestStartMany` (several) and
// closes itself.
Window {
    id: dialog
    title: qsTr("Tarrowind - ADD DOWNLOAD")
    flags: Qt.Window
    color: Theme.background
    width: 600
    height: 440
    minimumWidth: 520
    minimumHeight: 400
    visible: false

    property bool isManualAdd: true
    property string urlText: ""
    property string audioUrlText: ""
    property string filenameText: ""
    property var sizeHint: -1
    property string cookies: ""
    property string headers: ""
    property string pathText: App.defaultSaveDir
    property int selectedQueueId: 1
    property bool multiMode: urlText.indexOf("\n") >= 0
    // The user typed a name of their own: a new link no longer replaces it.
    property bool nameEdited: false

    readonly property var links: Rules.splitLinks(multiMode ? linksArea.text : urlText)
    readonly property bool canStart: links.length > 0 && pathText.trim() !== ""

    signal requestStart(bool autoStart)
    signal requestStartMany(var links, bool autoStart)

    function open(queueIdx) {
        var queues = App.loadQueues()
        var index = Number(queueIdx) || 0
        dialog.selectedQueueId = (queues && index >= 0 && index < queues.length && queues[index].id > 0)
                                 ? queues[index].id : 1
        if (dialog.multiMode)
            linksArea.text = dialog.urlText
        dialog.show()
        dialog.raise()
        dialog.requestActivate()
    }

    function fullFilename() {
        return dialog.filenameText.trim()
    }

    function start(autoStart) {
        if (!dialog.canStart)
            return
        if (dialog.multiMode && dialog.links.length > 1)
            dialog.requestStartMany(dialog.links, autoStart)
        else {
            dialog.urlText = dialog.links[0]
            dialog.requestStart(autoStart)
        }
        dialog.close()
    }

    function browse() {
        var folder = App.browseForFolder(dialog.pathText)
        if (folder !== "")
            dialog.pathText = folder
    }

    Item {
        anchors.fill: parent
        LayoutMirroring.enabled: App.language !== "en"
        LayoutMirroring.childrenInherit: true

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 20
            spacing: 10

            RowLayout {
                spacing: 8
                ModeButton {
                    objectName: "singleMode"
                    text: qsTr("Single Link")
                    selected: !dialog.multiMode
                    onClicked: dialog.multiMode = false
                }
                ModeButton {
                    objectName: "multiMode"
                    text: qsTr("Multiple Links")
                    selected: dialog.multiMode
                    onClicked: {
                        if (linksArea.text === "")
                            linksArea.text = dialog.urlText
                        dialog.multiMode = true
                    }
                }
            }

            // One link.
            FieldLabel { visible: !dialog.multiMode; text: qsTr("Download URL") }
            DialogField {
                id: urlField
                objectName: "urlField"
                visible: !dialog.multiMode
                Layout.fillWidth: true
                text: dialog.urlText
                placeholderText: "https://..."
                onTextEdited: {
                    dialog.urlText = text
                    if (!dialog.nameEdited)
                        dialog.filenameText = text.trim() === "" ? "" : App.suggestFilename(text.trim())
                }
            }
            FieldLabel { visible: !dialog.multiMode; text: qsTr("Filename") }
            DialogField {
                objectName: "nameField"
                visible: !dialog.multiMode
                Layout.fillWidth: true
                text: dialog.filenameText
                onTextEdited: {
                    dialog.filenameText = text
                    dialog.nameEdited = true
                }
            }
            Text {
                objectName: "sizeText"
                visible: !dialog.multiMode
                text: qsTr("Size: ") + (Number(dialog.sizeHint) > 0 ? App.humanSize(dialog.sizeHint) : qsTr("Unknown"))
                font.pixelSize: 13
                color: Theme.textSecondary
            }

            // Several links.
            FieldLabel { visible: dialog.multiMode; text: qsTr("Download URLs (One per line)") }
            ScrollView {
                visible: dialog.multiMode
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 120
                TextArea {
                    id: linksArea
                    objectName: "linksArea"
                    placeholderText: qsTr("Paste one link per line:\nhttps://example.com/file1.zip\nhttps://example.com/file2.zip")
                    color: Theme.textPrimary
                    placeholderTextColor: Theme.textMuted
                    selectByMouse: true
                    wrapMode: TextEdit.NoWrap
                    background: Rectangle {
                        radius: 6
                        color: Theme.controlBg
                        border.color: linksArea.activeFocus ? Theme.accent : Theme.controlBorder
                    }
                }
            }

            Item { visible: !dialog.multiMode; Layout.fillHeight: true }

            // The folder.
            FieldLabel { text: qsTr("Save To:") }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                DialogField {
                    objectName: "pathField"
                    Layout.fillWidth: true
                    text: dialog.pathText
                    onTextEdited: dialog.pathText = text
                }
                DialogButton {
                    objectName: "browseButton"
                    text: qsTr("Browse...")
                    onClicked: dialog.browse()
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6
                spacing: 10
                DialogButton {
                    objectName: "cancelButton"
                    text: qsTr("Cancel")
                    onClicked: dialog.close()
                }
                Item { Layout.fillWidth: true }
                DialogButton {
                    objectName: "laterButton"
                    text: qsTr("Download Later")
                    enabled: dialog.canStart
                    onClicked: dialog.start(false)
                }
                DialogButton {
                    objectName: "startButton"
                    text: qsTr("Download Now")
                    fill: Theme.accent
                    enabled: dialog.canStart
                    onClicked: dialog.start(true)
                }
            }
        }
    }
}
