import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The update window over the main window. Phases: 0 the offer, 1 the installer downloading
// (with pause and resume), 2 the installation shown while the verified installer waits, 3 the
// restart question, 4 the hand-over to the installer. A failure returns to the offer with its
// text; a cancelled download closes the window.
Item {
    id: overlay
    objectName: "updateOverlay"
    anchors.fill: parent
    visible: false

    property int phase: 0
    property string version: ""
    property int build: 0
    property string url: ""
    property string notes: ""
    property string errorText: ""
    property int percent: 0
    property int installPercent: 0
    // One step of the installation display.
    property int installStepMs: 30

    LayoutMirroring.enabled: App.language !== "en"
    LayoutMirroring.childrenInherit: true

    function show(version, build, url, notes) {
        overlay.version = version
        overlay.build = build
        overlay.url = url
        overlay.notes = notes || ""
        overlay.errorText = ""
        overlay.phase = 0
        overlay.visible = true
        overlay.forceActiveFocus()
    }

    function close() {
        installTimer.stop()
        overlay.visible = false
    }

    function later() {
        App.deferUpdate(overlay.version)
        close()
    }

    function startUpdate() {
        overlay.errorText = ""
        overlay.percent = 0
        overlay.phase = 1
        App.downloadAndInstallUpdate(overlay.url)
    }

    function restartLater() {
        App.isUpdateRestartPending = true
        close()
    }

    function restartNow() {
        overlay.phase = 4
        App.installAndRestart()
    }

    function installLabel(p) {
        if (p < 30)
            return qsTr("Preparing installation files… (estimated)")
        if (p < 70)
            return qsTr("Extracting update packages… (estimated)")
        if (p < 90)
            return qsTr("Verifying integrity… (estimated)")
        return qsTr("Finalizing installation…")
    }

    Connections {
        target: App
        function onUpdateDownloadProgress(percent) {
            overlay.percent = percent
        }
        function onUpdateDownloadFinished(ok, error) {
            if (!overlay.visible)
                return
            if (ok) {
                overlay.installPercent = 0
                overlay.phase = 2
                installTimer.start()
            } else if (error === "cancelled") {
                overlay.close()
            } else {
                overlay.errorText = error
                overlay.phase = 0
            }
        }
    }

    Timer {
        id: installTimer
        interval: overlay.installStepMs
        repeat: true
        onTriggered: {
            overlay.installPercent = Math.min(100, overlay.installPercent + 1)
            if (overlay.installPercent >= 100) {
                stop()
                overlay.phase = 3
            }
        }
    }

    Keys.onEscapePressed: function (event) {
        event.accepted = true
        if (overlay.phase === 0)
            overlay.close()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.alpha(Theme.background, 0.6)
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: function (wheel) { wheel.accepted = true }
        }
    }

    Rectangle {
        id: card
        objectName: "updateCard"
        anchors.centerIn: parent
        width: 460
        height: column.implicitHeight + 48
        radius: 16
        color: Theme.surface
        border.color: Theme.accent
        border.width: 1

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 24
            spacing: 12

            Text {
                objectName: "updateTitle"
                Layout.fillWidth: true
                text: overlay.phase === 0 ? qsTr("Update available")
                    : overlay.phase === 1 ? (App.updatePaused ? qsTr("Paused") : qsTr("Downloading…"))
                    : overlay.phase === 2 ? qsTr("Installing update…")
                    : overlay.phase === 3 ? qsTr("Restart Required")
                    : qsTr("Applying update…")
                font.pixelSize: 18
                font.bold: true
                color: Theme.textPrimary
                wrapMode: Text.WordWrap
            }

            // Phase 0: the offer.
            Text {
                objectName: "updateOffer"
                Layout.fillWidth: true
                visible: overlay.phase === 0
                wrapMode: Text.WordWrap
                text: overlay.build > 0
                      ? qsTr("A new version of Tarrowind (%1 Build %2) is available. You're on V %3 (Build %4).")
                            .arg(overlay.version).arg(overlay.build).arg(App.appVersion).arg(App.appBuild)
                      : qsTr("A new version of Tarrowind (%1) is available. You're on V %2 (Build %3).")
                            .arg(overlay.version).arg(App.appVersion).arg(App.appBuild)
                font.pixelSize: 14
                color: Theme.textSecondary
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(160, notesText.implicitHeight)
                visible: overlay.phase === 0 && overlay.notes !== ""
                clip: true
                Text {
                    id: notesText
                    width: card.width - 48
                    text: overlay.notes
                    wrapMode: Text.WordWrap
                    font.pixelSize: 13
                    color: Theme.textSecondary
                }
            }
            Text {
                objectName: "updateError"
                Layout.fillWidth: true
                visible: overlay.phase === 0 && overlay.errorText !== ""
                text: overlay.errorText
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                color: Theme.danger
            }

            // Phases 1 and 2: a bar and its percentage.
            Text {
                Layout.fillWidth: true
                visible: overlay.phase === 2
                text: qsTr("Please wait while the update packages are prepared and installed.")
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                color: Theme.textSecondary
            }
            Rectangle {
                Layout.fillWidth: true
                visible: overlay.phase === 1 || overlay.phase === 2
                height: 8
                radius: 4
                color: Theme.controlBg
                Rectangle {
                    width: parent.width * (overlay.phase === 1 ? overlay.percent : overlay.installPercent) / 100
                    height: parent.height
                    radius: 4
                    color: Theme.accent
                }
            }
            Text {
                objectName: "updateProgress"
                Layout.fillWidth: true
                visible: overlay.phase === 1 || overlay.phase === 2
                text: overlay.phase === 1
                      ? (App.updatePaused ? qsTr("Paused") : qsTr("Downloading…")) + " " + overlay.percent + "%"
                      : overlay.installLabel(overlay.installPercent) + "  " + qsTr("Installing…") + " "
                        + overlay.installPercent + "%"
                font.pixelSize: 13
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
            }

            Text {
                Layout.fillWidth: true
                visible: overlay.phase === 3 || overlay.phase === 4
                text: overlay.phase === 3
                      ? qsTr("Installation is complete. Please restart the application to apply the new version.")
                      : qsTr("Tarrowind is closing and will reopen on the new version.")
                wrapMode: Text.WordWrap
                font.pixelSize: 14
                color: Theme.textSecondary
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6
                spacing: 10
                visible: overlay.phase !== 2 && overlay.phase !== 4

                DialogButton {
                    objectName: "updateRetry"
                    visible: overlay.phase === 0 && overlay.errorText !== ""
                    text: qsTr("Check for updates")
                    onClicked: App.checkForUpdates(false)
                }
                Item { Layout.fillWidth: true }
                DialogButton {
                    objectName: "updateLater"
                    visible: overlay.phase === 0 || overlay.phase === 3
                    text: qsTr("Later")
                    onClicked: overlay.phase === 0 ? overlay.later() : overlay.restartLater()
                }
                DialogButton {
                    objectName: "updatePauseResume"
                    visible: overlay.phase === 1
                    text: App.updatePaused ? qsTr("Resume") : qsTr("Pause")
                    onClicked: App.updatePaused ? App.resumeUpdateDownload() : App.pauseUpdateDownload()
                }
                DialogButton {
                    objectName: "updateCancel"
                    visible: overlay.phase === 1
                    text: qsTr("Cancel")
                    onClicked: App.cancelUpdateDownload()
                }
                DialogButton {
                    objectName: "updateAccept"
                    visible: overlay.phase === 0 || overlay.phase === 3
                    fill: Theme.accent
                    text: overlay.phase === 0 ? qsTr("Update") : qsTr("Restart")
                    onClicked: overlay.phase === 0 ? overlay.startUpdate() : overlay.restartNow()
                }
            }
        }
    }
}
