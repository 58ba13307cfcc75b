import QtQuick
import Brindlewave
import QtQuick.Layouts

// A gear menu entry with its symbol before the text.
PopupMenuItem {
    id: control

    property string symbol

    contentItem: RowLayout {
        visible: !control.isDivider
        spacing: Theme.space8

        Symbol {
            Layout.preferredWidth: 16
            name: control.symbol
            size: 12
            color: label.color
        }

        Text {
            id: label
            Layout.fillWidth: true
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.highlighted && !control.destructive ? Theme.textOnAccent : control.textColor
        }
    }
}
