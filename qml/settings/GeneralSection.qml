import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../controls"

// Start-up, the tray, the clipboard's playlist detection and the video options.
SettingsCard {
    id: section

    // The window's shared confirmation dialog (`ask(title, message, colour, label, fn)`).
    property var confirm: null
    // The MP4 option's "New" mark shows while the page lives when it was not seen before.
    property bool showMp4Mark: false

    title: qsTr("General")

    // Switching playlist detection off asks once; after the user confirmed it, it no longer asks.
    function requestPlaylistDetection(value) {
        if (value || App.playlistDisableConfirmed || !confirm) {
            App.autoDetectPlaylist = value
            return
        }
        confirm.askWithCancel(qsTr("Disable Playlist Detection?"),
                              qsTr("You will no longer receive automatic playlist import suggestions when copying playlist URLs."),
                              Theme.danger, qsTr("Disable"), qsTr("Cancel"),
                              function () {
                                  App.playlistDisableConfirmed = true
                                  App.autoDetectPlaylist = false
                              }, function () {})
    }

    SwitchRow {
        objectName: "runAtStartup"
        scale_: section.scale_
        label: Qt.platform.os === "windows" ? qsTr("Start with Windows startup")
             : Qt.platform.os === "osx" ? qsTr("Start with Mac startup") : qsTr("Start with system startup")
        description: Qt.platform.os === "windows" ? qsTr("Start automatically (minimized to the tray) when you sign in to Windows.")
                   : Qt.platform.os === "osx" ? qsTr("Start automatically when you sign in to macOS.")
                   : qsTr("Start automatically (minimized to the tray) when you sign in.")
        checked: App.runAtStartup
        onToggled: function (value) { App.runAtStartup = value }
    }
    SwitchRow {
        objectName: "closeToTray"
        scale_: section.scale_
        label: qsTr("Close to system tray")
        description: qsTr("Closing the window keeps the app running in the background instead of quitting.")
        checked: App.closeToTray
        onToggled: function (value) { App.closeToTray = value }
    }
    SwitchRow {
        objectName: "autoDetectPlaylist"
        scale_: section.scale_
        label: qsTr("Playlist Clipboard Detection")
        description: qsTr("When a YouTube playlist link is copied to the clipboard, show a prompt to import it.")
        checked: App.autoDetectPlaylist
        onToggled: function (value) { section.requestPlaylistDetection(value) }
    }
    SwitchRow {
        objectName: "allowQualityFallback"
        scale_: section.scale_
        label: qsTr("Automatic Quality Fallback")
        description: qsTr("If the chosen video quality keeps failing to download after all retries, automatically try a different available quality instead of failing the download.")
        checked: App.allowQualityFallback
        onToggled: function (value) { App.allowQualityFallback = value }
    }
    SwitchRow {
        objectName: "downloadSubtitles"
        scale_: section.scale_
        label: qsTr("Download Subtitles")
        description: qsTr("When a YouTube video finishes, also save subtitle file(s) next to it as .srt. Use the language code(s) below, comma-separated (e.g. en, ar).")
        checked: App.downloadSubtitles
        onToggled: function (value) { App.downloadSubtitles = value }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        opacity: App.downloadSubtitles ? 1.0 : 0.5
        Text {
            text: qsTr("Language(s):")
            font.pixelSize: Math.round(12 * section.scale_)
            color: Theme.textSecondary
        }
        TextField {
            id: subtitleField
            objectName: "subtitleLanguage"
            Layout.preferredWidth: 220
            enabled: App.downloadSubtitles
            text: App.subtitleLanguage
            font.pixelSize: Math.round(12 * section.scale_)
            color: Theme.textPrimary
            selectByMouse: true
            background: Rectangle {
                radius: 8
                color: Theme.controlBg
                border.width: 1
                border.color: subtitleField.activeFocus ? Theme.accent : Theme.controlBorder
            }
            onEditingFinished: {
                App.subtitleLanguage = subtitleField.text
                subtitleField.text = Qt.binding(function () { return App.subtitleLanguage })
            }
            FieldRightClickMenu {}
        }
    }
    SwitchRow {
        objectName: "youtubeForceMp4"
        scale_: section.scale_
        label: qsTr("Download videos as MP4")
        description: qsTr("Saves videos from YouTube and social media as a real MP4 (H.264) that plays everywhere — including iPhone and WhatsApp. Social-media videos in VP9/AV1 are re-encoded so they're truly compatible. Turn off to keep the original WebM.")
        mark: section.showMp4Mark ? qsTr("New") : ""
        checked: App.youtubeForceMp4
        onToggled: function (value) { App.youtubeForceMp4 = value }
    }
}
