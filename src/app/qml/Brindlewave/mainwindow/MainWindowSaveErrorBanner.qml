import QtQuick
import Brindlewave
import QtQuick.Layouts
import Brindlewave.ViewModels

// Shown while the rules cannot be saved: edits live only in memory until a save succeeds. Quitting
// still works; it keeps them in a separate file, named in the activity log at the next start.
Card {
    id: banner

    required property AppViewModel app

    objectName: "saveErrorBanner"
    cornerRadius: Theme.radius18
    fillOpacity: 0.08
    strokeOpacity: 0.14
    implicitHeight: row.implicitHeight + 2 * Theme.space14

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Theme.space14
        spacing: Theme.space12

        Rectangle {
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            Layout.alignment: Qt.AlignTop
            radius: Theme.radius16
            color: Theme.shade(0.16)

            Symbol {
                anchors.centerIn: parent
                name: "warning"
                size: 15
                weight: Font.DemiBold
                color: Theme.glass.red
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.space2

            Text {
                Layout.fillWidth: true
                text: "Shortcuts are not saved"
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(Theme.textMediumPlus)
                font.weight: Font.DemiBold
                color: Theme.glass.ink
                wrapMode: Text.Wrap
            }

            Label {
                objectName: "saveErrorText"
                Layout.fillWidth: true
                text: banner.app.saveError + ". Changes are kept while Brindlewave runs and saved as soon as this is fixed; if you quit first, they are kept in a separate file that the activity log names at the next start."
                wrapMode: Text.Wrap
            }
        }
    }
}
