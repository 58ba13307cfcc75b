import QtQuick
import Brindlewave
import QtQuick.Templates as T

// Hover help for a control: a small dark or light label above it after a short delay.
T.ToolTip {
    id: tip

    property bool dark: true

    delay: 600
    timeout: -1
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: -height - 4
    margins: 4
    leftPadding: 7
    rightPadding: 7
    topPadding: 3
    bottomPadding: 3
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
        | T.Popup.CloseOnReleaseOutsideParent

    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(11)

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        color: tip.dark ? Qt.rgba(1, 1, 1, 0.9) : Qt.rgba(0, 0, 0, 0.85)
    }

    background: Rectangle {
        radius: 5
        color: tip.dark ? "#2c2c2e" : "#f6f6f6"
        border.width: 0.5
        border.color: tip.dark ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(0, 0, 0, 0.18)
    }
}
