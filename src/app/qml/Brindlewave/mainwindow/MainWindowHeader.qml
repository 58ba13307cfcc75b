import QtQuick
import Brindlewave
import QtQuick.Layouts
import QtQuick.Templates as T
import Brindlewave.ViewModels

// The main window's header card: the status badge, the title with the status line, "New", the
// master switch and the window's close button.
Card {
    id: header

    required property AppViewModel app
    required property MainWindowModel main

    signal closeRequested

    cornerRadius: 20
    fillOpacity: 0.075
    strokeOpacity: 0.12
    implicitHeight: row.implicitHeight + 32

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        Rectangle {
            objectName: "statusBadge"
            Layout.preferredWidth: 38
            Layout.preferredHeight: 38
            radius: 19
            color: Qt.rgba(1, 1, 1, header.main.isActive ? 0.18 : 0.08)

            Symbol {
                objectName: "statusSymbol"
                anchors.centerIn: parent
                name: header.main.isActive ? "shortcut" : "pause"
                size: 16
                weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, header.main.isActive ? 0.95 : 0.5)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                text: "Brindlewave"
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(17)
                font.weight: Font.Bold
                color: "#ffffff"
            }

            Text {
                objectName: "statusText"
                Layout.fillWidth: true
                text: header.main.statusText
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(12.5)
                font.weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.5)
                elide: Text.ElideRight
            }
        }

        PillButton {
            id: newButton
            objectName: "newButton"
            text: "New"
            prominent: true
            onClicked: header.main.openNewRuleSheet()

            contentItem: Row {
                spacing: 5
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "add"
                    size: 11
                    weight: Font.Bold
                    color: newButton.labelColor
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: newButton.text
                    textFormat: Text.PlainText
                    font: newButton.font
                    color: newButton.labelColor
                }
            }
        }

        PillSwitch {
            objectName: "masterSwitch"
            implicitWidth: 42
            implicitHeight: 23
            isOn: header.app.isEngineEnabled
            onClicked: header.main.toggleEngine()
        }

        // No title bar holds a close button here.
        RoundButton {
            objectName: "closeButton"
            Layout.leftMargin: -4
            size: 18
            symbol: "close"
            symbolSize: 9
            symbolWeight: Font.Bold
            symbolOpacity: 0.55
            fillOpacity: 0.08
            help: "Close"
            onClicked: header.closeRequested()
        }
    }
}
