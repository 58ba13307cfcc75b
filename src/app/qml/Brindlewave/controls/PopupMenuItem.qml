import QtQuick
import Brindlewave
import QtQuick.Layouts
import QtQuick.Templates as T

// One entry of a PopupMenu. An item without text is drawn as the divider and cannot be chosen. A
// setting's item shows a switch at its trailing edge; the switch never flips itself: choosing the
// item changes the setting, and isOn follows it.
T.MenuItem {
    id: control

    property bool dark: true
    // The panel family's colours, in the appearance it is drawn in.
    readonly property FamilyStyle family: Theme.familyOf("panel", dark)
    property bool destructive
    // Shown at the trailing edge, like a key equivalent.
    property string shortcutText
    property bool showsSwitch
    property bool isOn

    readonly property bool isDivider: text.length === 0
    readonly property color textColor: destructive ? family.red
                                                   : Theme.alpha(control.family.ink, dark ? 0.92 : 0.88)

    enabled: !isDivider
    hoverEnabled: true
    leftPadding: Theme.space10
    rightPadding: showsSwitch ? Theme.space10 + menuSwitch.width + Theme.space12 : Theme.space10
    topPadding: Theme.space0
    bottomPadding: Theme.space0
    implicitWidth: isDivider ? 0 : implicitContentWidth + leftPadding + rightPadding
    implicitHeight: isDivider ? 9 : 24

    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(Theme.textMedium)

    Accessible.role: showsSwitch ? Accessible.CheckBox : Accessible.MenuItem
    Accessible.checkable: showsSwitch
    Accessible.checked: showsSwitch && isOn

    indicator: PillSwitch {
        id: menuSwitch
        style: "panel"
        objectName: "menuSwitch"
        visible: control.showsSwitch && !control.isDivider
        // The item takes the click; the switch only shows the state.
        enabled: false
        x: control.width - width - Theme.space10
        y: (control.height - height) / 2
        width: 26
        height: 15
        dark: control.dark || control.highlighted
        isOn: control.isOn
    }
    arrow: null

    contentItem: RowLayout {
        visible: !control.isDivider
        spacing: Theme.space24

        Text {
            Layout.fillWidth: true
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.highlighted && !control.destructive ? Theme.textOnAccent : control.textColor
        }

        Text {
            visible: control.shortcutText.length > 0
            text: control.shortcutText
            textFormat: Text.PlainText
            font: control.font
            color: control.highlighted ? Theme.glassInk(0.75)
                                       : Theme.alpha(control.family.ink, 0.4)
        }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            visible: control.highlighted && !control.isDivider
            radius: Theme.radius4
            color: control.destructive ? Theme.destructiveHighlight(control.dark)
                                       : Theme.menuHighlight
        }
        Rectangle {
            visible: control.isDivider
            x: 6
            width: parent.width - Theme.space12
            anchors.verticalCenter: parent.verticalCenter
            height: 1
            color: Theme.alpha(control.family.ink, control.dark ? 0.12 : 0.1)
        }
    }
}
