import QtQuick
import Brindlewave
import QtQuick.Templates as T

// Hover help for a control: a small dark or light label above it after a short delay.
T.ToolTip {
    id: tip

    property bool dark: true
    // The panel family's colours, in the appearance it is drawn in.
    readonly property FamilyStyle family: Theme.familyOf("panel", dark)

    delay: 600
    timeout: -1
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: -height - Theme.space4
    margins: Theme.space4
    leftPadding: Theme.space7
    rightPadding: Theme.space7
    topPadding: Theme.space3
    bottomPadding: Theme.space3
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
        | T.Popup.CloseOnReleaseOutsideParent

    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(Theme.textSmall)

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        color: Theme.alpha(tip.family.ink, tip.dark ? 0.9 : 0.85)
    }

    background: Rectangle {
        radius: Theme.radius5
        color: Theme.tipSurface(tip.dark)
        border.width: 0.5
        border.color: Theme.alpha(tip.family.ink, 0.18)
    }
}
