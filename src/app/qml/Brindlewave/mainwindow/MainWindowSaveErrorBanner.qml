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
    cornerRadius: 18
    fillOpacity: 0.08
    strokeOpacity: 0.14
    implicitHeight: row.implicitHeight + 28

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        Rectangle {
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            Layout.alignment: Qt.AlignTop
            radius: 16
            color: Theme.alpha(Theme.red(true), 0.16)

            Symbol {
                anchors.centerIn: parent
                name: "warning"
                size: 15
                weight: Font.DemiBold
                color: Theme.red(true)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                Layout.fillWidth: true
                text: "Shortcuts are not saved"
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(13.5)
                font.weight: Font.DemiBold
                color: "#ffffff"
                wrapMode: Text.Wrap
            }

            Text {
                objectName: "saveErrorText"
                Layout.fillWidth: true
                text: banner.app.saveError + ". Changes are kept while Brindlewave runs and saved as soon as this is fixed; if you quit first, they are kept in a separate file that the activity log names at the next start."
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(12)
                color: Qt.rgba(1, 1, 1, 0.55)
                wrapMode: Text.Wrap
            }
        }
    }
}
