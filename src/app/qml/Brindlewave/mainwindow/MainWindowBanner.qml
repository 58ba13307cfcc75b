import QtQuick
import Brindlewave
import QtQuick.Layouts
import Brindlewave.ViewModels

// Shown while Accessibility is missing: what it is for, and the two ways to ask for it.
Card {
    id: banner

    required property AppViewModel app

    objectName: "permissionBanner"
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
            radius: 16
            color: Theme.alpha(Theme.orange(true), 0.16)

            Symbol {
                anchors.centerIn: parent
                name: "permission"
                size: 15
                weight: Font.DemiBold
                color: Theme.orange(true)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                Layout.fillWidth: true
                text: "Allow Input Access"
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(13.5)
                font.weight: Font.DemiBold
                color: "#ffffff"
                wrapMode: Text.Wrap
            }

            Text {
                Layout.fillWidth: true
                text: "Required so Linux lets Brindlewave remap keys and mouse buttons."
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(12)
                color: Qt.rgba(1, 1, 1, 0.55)
                wrapMode: Text.Wrap
            }

            // Why the last attempt failed, so a refused or cancelled grant is not silent.
            Text {
                objectName: "accessError"
                Layout.fillWidth: true
                visible: text !== ""
                text: banner.app.accessError
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(12)
                color: Theme.orange(true)
                wrapMode: Text.Wrap
            }
        }

        PillButton {
            id: reset
            objectName: "resetButton"
            text: "Reset"
            onClicked: banner.app.resetAndRequestAccessibilityPermission()

            HelpTip {
                objectName: "resetHelp"
                text: "Use if the access already appears granted"
                visible: reset.hovered
            }
        }

        PillButton {
            objectName: "allowButton"
            text: "Allow"
            prominent: true
            onClicked: banner.app.requestAccessibilityPermission()
        }
    }
}
