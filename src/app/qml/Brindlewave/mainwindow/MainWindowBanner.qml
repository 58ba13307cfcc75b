import QtQuick
import Brindlewave
import QtQuick.Layouts
import Brindlewave.ViewModels

// Shown while Accessibility is missing: what it is for, and the two ways to ask for it.
Card {
    id: banner

    required property AppViewModel app

    objectName: "permissionBanner"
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
            radius: Theme.radius16
            color: Theme.shade(0.16)

            Symbol {
                anchors.centerIn: parent
                name: "permission"
                size: 15
                weight: Font.DemiBold
                color: Theme.glass.orange
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.space2

            Text {
                Layout.fillWidth: true
                text: "Allow Input Access"
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(Theme.textMediumPlus)
                font.weight: Font.DemiBold
                color: Theme.glass.ink
                wrapMode: Text.Wrap
            }

            Label {
                Layout.fillWidth: true
                text: "Required so Linux lets Brindlewave remap keys and mouse buttons."
                wrapMode: Text.Wrap
            }

            // Why the last attempt failed, so a refused or cancelled grant is not silent.
            Text {
                objectName: "accessError"
                Layout.fillWidth: true
                visible: text !== ""
                text: banner.app.accessError
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(Theme.textBase)
                color: Theme.glass.orange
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
