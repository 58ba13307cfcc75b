import QtQuick
import Brindlewave
import QtQuick.Layouts
import Brindlewave.ViewModels

// The notice that the emergency stop paused every shortcut: modal over the window until
// dismissed. Dismissing only clears the notice; switching back on is the master switch's job.
FocusScope {
    id: alert

    required property AppViewModel app
    readonly property bool shown: app.panicAlertTriggered

    function dismiss() {
        if (shown)
            app.panicAlertTriggered = false
    }

    objectName: "panicAlert"
    visible: shown
    z: 10

    onShownChanged: {
        if (shown)
            forceActiveFocus()
    }
    Component.onCompleted: {
        if (shown)
            forceActiveFocus()
    }

    // The single button answers Escape, as a cancel button does, and Return as the default.
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            alert.dismiss()
        }
    }

    Rectangle {
        objectName: "panicScrim"
        anchors.fill: parent
        radius: Theme.radius12
        color: Theme.veil

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            preventStealing: true
            onPressed: alert.forceActiveFocus()
            onWheel: wheel => wheel.accepted = true
        }
    }

    Rectangle {
        objectName: "panicCard"
        width: 320
        height: column.implicitHeight + 2 * Theme.space20
        anchors.centerIn: parent
        radius: Theme.radius12
        color: Theme.sheetSurface
        border.width: 1
        border.color: Theme.glassInk(0.1)

        ColumnLayout {
            id: column
            x: 20
            y: 20
            width: parent.width - 2 * Theme.space20
            spacing: Theme.space10

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                radius: Theme.radius22
                color: Theme.glassInk(0.08)

                Symbol {
                    anchors.centerIn: parent
                    name: "pause"
                    size: 20
                    color: Theme.glassInk(0.85)
                }
            }

            Text {
                objectName: "panicTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Shortcuts Paused"
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(Theme.textLarge)
                font.weight: Font.Bold
                color: Theme.glass.ink
            }

            Text {
                objectName: "panicMessage"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: alert.app.emergencyShortcutText + " was pressed. Flip the switch at the top right back on whenever you're ready."
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(Theme.textBase)
                color: Theme.glassInk(0.7)
                wrapMode: Text.Wrap
                lineHeight: 1.1
            }

            PillButton {
                id: okButton
                objectName: "panicAlertOK"
                Layout.fillWidth: true
                Layout.topMargin: Theme.space6
                prominent: true
                text: "OK"
                onClicked: alert.dismiss()

                contentItem: Text {
                    text: "OK"
                    horizontalAlignment: Text.AlignHCenter
                    font: okButton.font
                    color: okButton.labelColor
                }
            }
        }
    }
}
