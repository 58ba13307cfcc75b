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
    property bool destructive
    // Shown at the trailing edge, like a key equivalent.
    property string shortcutText
    property bool showsSwitch
    property bool isOn

    readonly property bool isDivider: text.length === 0
    readonly property color textColor: destructive ? (dark ? "#ff453a" : "#ff3b30")
                                                   : (dark ? Qt.rgba(1, 1, 1, 0.92) : Qt.rgba(0, 0, 0, 0.88))

    enabled: !isDivider
    hoverEnabled: true
    leftPadding: 10
    rightPadding: showsSwitch ? 10 + menuSwitch.width + 12 : 10
    topPadding: 0
    bottomPadding: 0
    implicitWidth: isDivider ? 0 : implicitContentWidth + leftPadding + rightPadding
    implicitHeight: isDivider ? 9 : 24

    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(13)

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
        x: control.width - width - 10
        y: (control.height - height) / 2
        width: 26
        height: 15
        dark: control.dark || control.highlighted
        isOn: control.isOn
    }
    arrow: null

    contentItem: RowLayout {
        visible: !control.isDivider
        spacing: 24

        Text {
            Layout.fillWidth: true
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.highlighted && !control.destructive ? "#ffffff" : control.textColor
        }

        Text {
            visible: control.shortcutText.length > 0
            text: control.shortcutText
            textFormat: Text.PlainText
            font: control.font
            color: control.highlighted ? Qt.rgba(1, 1, 1, 0.75)
                                       : (control.dark ? Qt.rgba(1, 1, 1, 0.4) : Qt.rgba(0, 0, 0, 0.4))
        }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            visible: control.highlighted && !control.isDivider
            radius: 4
            color: control.destructive ? (control.dark ? Qt.rgba(1, 0.27, 0.23, 0.22) : Qt.rgba(1, 0.23, 0.19, 0.15))
                                       : "#0a64d6"
        }
        Rectangle {
            visible: control.isDivider
            x: 6
            width: parent.width - 12
            anchors.verticalCenter: parent.verticalCenter
            height: 1
            color: control.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.1)
        }
    }
}
