import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../controls"

// Where downloads go, how many connections each uses, and the download and upload caps.
ColumnLayout {
    id: section
    property real scale_: 1.0

    Layout.fillWidth: true
    spacing: 12

    readonly property var downloadPresets: [
        { value: 512, label: "512 KB" }, { value: 1024, label: "1 MB" }, { value: 2048, label: "2 MB" },
        { value: 5120, label: "5 MB" }, { value: 10240, label: "10 MB" }
    ]
    readonly property var uploadPresets: [
        { value: 50, label: "50 KB" }, { value: 128, label: "128 KB" }, { value: 256, label: "256 KB" },
        { value: 512, label: "512 KB" }, { value: 1024, label: "1 MB" }
    ]

    SettingsCard {
        objectName: "appIconCard"
        visible: Qt.platform.os === "osx"
        scale_: section.scale_
        title: qsTr("App Icon")
        description: qsTr("“Auto” follows the macOS light/dark appearance. Choose Light or Dark to force the Dock icon.")
        ChoicePills {
            objectName: "appIconMode"
            scale_: section.scale_
            choices: [ { value: "auto", label: qsTr("Auto") }, { value: "light", label: qsTr("Light") },
                       { value: "dark", label: qsTr("Dark") } ]
            current: App.appIconMode
            onChosen: function (value) { App.appIconMode = value }
        }
    }

    SettingsCard {
        scale_: section.scale_
        title: qsTr("Default Download Folder")
        description: qsTr("All downloads will be saved here unless configured otherwise.")
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 34
                radius: 8
                color: Theme.controlBg
                border.width: 1
                border.color: Theme.controlBorder
                Text {
                    objectName: "saveFolderText"
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    verticalAlignment: Text.AlignVCenter
                    horizontalAlignment: Text.AlignLeft
                    text: App.defaultSaveDir
                    elide: Text.ElideMiddle
                    font.pixelSize: Math.round(12 * section.scale_)
                    color: Theme.textPrimary
                }
            }
            ActionButton {
                objectName: "changeFolderButton"
                label: qsTr("Change")
                onClicked: {
                    var folder = App.browseForFolder(App.defaultSaveDir)
                    if (folder !== "")
                        App.defaultSaveDir = folder
                }
            }
        }
    }

    SettingsCard {
        scale_: section.scale_
        title: qsTr("Connections per Download")
        description: qsTr("Splitting a download into multiple simultaneous connections can significantly speed up the download process, but may stress your network connection. 8 is the recommended default.")
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Slider {
                id: segments
                objectName: "segmentSlider"
                Layout.fillWidth: true
                from: 1
                to: 16
                stepSize: 1
                snapMode: Slider.SnapAlways
                value: App.segmentCount
                onMoved: App.segmentCount = Math.round(segments.value)
                background: Rectangle {
                    x: segments.leftPadding
                    y: segments.topPadding + segments.availableHeight / 2 - height / 2
                    width: segments.availableWidth
                    height: 6
                    radius: 3
                    color: Theme.controlBg
                    border.width: 1
                    border.color: Theme.controlBorder
                    Rectangle {
                        x: segments.mirrored ? parent.width - width : 0
                        width: segments.visualPosition * parent.width
                        height: parent.height
                        radius: 3
                        color: Theme.accent
                    }
                }
                handle: Rectangle {
                    x: segments.leftPadding + segments.visualPosition * (segments.availableWidth - width)
                    y: segments.topPadding + segments.availableHeight / 2 - height / 2
                    width: 20
                    height: 20
                    radius: 10
                    color: "white"
                    border.width: 2
                    border.color: Theme.accent
                }
            }
            Text {
                objectName: "segmentValue"
                Layout.preferredWidth: 28
                horizontalAlignment: Text.AlignHCenter
                text: String(App.segmentCount)
                font.pixelSize: Math.round(15 * section.scale_)
                font.bold: true
                color: Theme.accent
            }
        }
    }

    SettingsCard {
        scale_: section.scale_
        title: qsTr("Speed Limit")
        description: qsTr("Cap the total download speed across all connections. Toggling this applies instantly, even to downloads already running.")
        SwitchRow {
            objectName: "speedLimitEnabled"
            scale_: section.scale_
            label: qsTr("Limit download speed")
            checked: App.speedLimitEnabled
            onToggled: function (value) { App.speedLimitEnabled = value }
        }
        KbpsBox {
            objectName: "speedLimitKBps"
            scale_: section.scale_
            enabled: App.speedLimitEnabled
            step: 128
            value: App.speedLimitKBps
            onEdited: function (value) { App.speedLimitKBps = value }
        }
        ChoicePills {
            objectName: "speedPresets"
            scale_: section.scale_
            enabled: App.speedLimitEnabled
            caption: qsTr("Quick Presets:")
            choices: section.downloadPresets
            current: App.speedLimitKBps
            onChosen: function (value) { App.speedLimitKBps = value }
        }
    }

    SettingsCard {
        scale_: section.scale_
        title: qsTr("Torrent Upload Limit")
        SwitchRow {
            objectName: "uploadLimitEnabled"
            scale_: section.scale_
            label: qsTr("Limit upload speed")
            checked: App.torrentUploadLimitEnabled
            onToggled: function (value) { App.torrentUploadLimitEnabled = value }
        }
        KbpsBox {
            objectName: "uploadLimitKBps"
            scale_: section.scale_
            enabled: App.torrentUploadLimitEnabled
            step: 64
            value: App.torrentUploadLimitKBps
            onEdited: function (value) { App.torrentUploadLimitKBps = value }
        }
        ChoicePills {
            objectName: "uploadPresets"
            scale_: section.scale_
            enabled: App.torrentUploadLimitEnabled
            caption: qsTr("Quick Presets:")
            choices: section.uploadPresets
            current: App.torrentUploadLimitKBps
            onChosen: function (value) { App.torrentUploadLimitKBps = value }
        }
        SwitchRow {
            objectName: "uploadBoost"
            scale_: section.scale_
            label: qsTr("Boost upload while seeding")
            description: qsTr("Hold the limit only while a torrent is still downloading (protects your download speed), then lift it to full speed once everything is just seeding — so you give back to the swarm without ever throttling your own downloads.")
            checked: App.torrentUploadBoostSeeding
            onToggled: function (value) { App.torrentUploadBoostSeeding = value }
        }
    }
}
