import QtQuick
import Brindlewave

// One step of a key sequence: its keys and a button that removes it.
Card {
    id: chip

    property string text

    signal remove

    cornerRadius: height / 2
    fillOpacity: 0.09
    strokeOpacity: 0.12
    implicitWidth: row.implicitWidth + Theme.space20
    implicitHeight: row.implicitHeight + Theme.space10

    Row {
        id: row
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.space5

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            textFormat: Text.PlainText
            font.family: Theme.roundedFamily
            font.pointSize: Theme.pt(Theme.textBase)
            font.weight: Font.DemiBold
            color: Theme.glassInk(0.92)
        }

        Symbol {
            objectName: "removeStep"
            anchors.verticalCenter: parent.verticalCenter
            name: "close"
            size: 9
            weight: Font.Bold
            color: Theme.glassInk(removeArea.pressed ? 0.8 : 0.5)

            MouseArea {
                id: removeArea
                anchors.fill: parent
                anchors.margins: -Theme.space4
                onClicked: chip.remove()
            }
        }
    }
}
