import QtQuick
import QtQuick.Layouts

// The language of the interface and the BitTorrent options.
ColumnLayout {
    id: section
    property real scale_: 1.0
    // After the language changed: the window offers the restart that mirrors it.
    signal languageSwitched()

    Layout.fillWidth: true
    spacing: 12

    SettingsCard {
        scale_: section.scale_
        title: qsTr("Language")
        ChoicePills {
            objectName: "languagePills"
            scale_: section.scale_
            // The names of the languages are shown in their own script, untranslated.
            choices: [ { value: "en", label: "English" }, { value: "ar", label: "العربية" } ]
            current: App.language
            onChosen: function (value) {
                if (value === App.language)
                    return
                App.language = value
                section.languageSwitched()
            }
        }
    }

    SettingsCard {
        scale_: section.scale_
        title: qsTr("BitTorrent Support")
        SwitchRow {
            objectName: "torrentSupportEnabled"
            scale_: section.scale_
            label: qsTr("Enable Torrent Support")
            description: qsTr("Enable high-fidelity BitTorrent downloading using libtorrent. Support .torrent files, magnet links, bandwidth controls, and background seeding.")
            checked: App.torrentSupportEnabled
            onToggled: function (value) { App.torrentSupportEnabled = value }
        }
        SwitchRow {
            objectName: "disableSeeding"
            scale_: section.scale_
            label: qsTr("Disable Seeding")
            description: qsTr("Turn off seeding to save upload bandwidth. When active, torrent downloads stop seeding immediately upon completion.")
            checked: App.disableSeeding
            onToggled: function (value) { App.disableSeeding = value }
        }
        Text {
            text: qsTr("Maximum Active Torrents")
            font.pixelSize: Math.round(13 * section.scale_)
            font.bold: true
            color: Theme.textPrimary
        }
        ChoicePills {
            objectName: "maxActiveTorrents"
            scale_: section.scale_
            choices: [ { value: 1, label: "1" }, { value: 2, label: "2" }, { value: 3, label: "3" },
                       { value: 4, label: "4" }, { value: 5, label: "5" }, { value: 0, label: qsTr("Unlimited") } ]
            current: App.maxActiveTorrents
            onChosen: function (value) { App.maxActiveTorrents = value }
        }
    }
}
