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

    cornerRadius: Theme.radius20
    fillOpacity: 0.075
    strokeOpacity: 0.12
    implicitHeight: row.implicitHeight + 2 * Theme.space16

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Theme.space16
        spacing: Theme.space14

        Rectangle {
            objectName: "statusBadge"
            Layout.preferredWidth: 38
            Layout.preferredHeight: 38
            radius: Theme.radius19
            color: Theme.glassInk(header.main.isActive ? 0.18 : 0.08)

            Symbol {
                objectName: "statusSymbol"
                anchors.centerIn: parent
                name: header.main.isActive ? "shortcut" : "pause"
                size: 16
                weight: Font.DemiBold
                color: Theme.glassInk(header.main.isActive ? 0.95 : 0.5)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.space2

            Text {
                text: "Brindlewave"
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(Theme.textTitle)
                font.weight: Font.Bold
                color: Theme.glass.ink
            }

            Text {
                objectName: "statusText"
                Layout.fillWidth: true
                text: header.main.statusText
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(Theme.textBasePlus)
                font.weight: Font.Medium
                color: Theme.glassInk(0.5)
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
                spacing: Theme.space5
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
            Layout.leftMargin: -Theme.space4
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
