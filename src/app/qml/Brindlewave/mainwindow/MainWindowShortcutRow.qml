pragma ComponentBehavior: Bound
import QtQuick
import Brindlewave
import QtQuick.Layouts
import "../controls/Shapes.js" as Shapes

// One rule in the main window's list: trigger keycap → target keycap, the optional name, a
// conflict mark, hover buttons and the switch. A click elsewhere on the row edits the rule; a
// right click opens its context menu.
Item {
    id: row

    required property string ruleId
    required property bool isEnabled
    required property bool isQuickAction
    required property string triggerDisplay
    required property string triggerSymbol
    required property string targetText
    required property string targetIcon
    required property string targetAppPath
    required property string customNote
    // Where the rule applies ("in Terminal +2"); empty for rules that apply everywhere.
    required property string scopeText
    required property bool hasConflict
    // An image of the target application, when the owner can provide one.
    property string targetAppIconSource

    readonly property bool isRuleEnabled: isEnabled
    readonly property bool hovered: hover.hovered
    // Each item's command tells what it does; its label is only read. An empty label divides.
    readonly property var contextMenuItems: {
        const items = [{ command: "edit", label: "Edit…" }]
        if (isQuickAction)
            items.push({ command: "run", label: "Run Now" })
        items.push({ command: "toggle", label: isRuleEnabled ? "Turn Off" : "Turn On" })
        items.push({ command: "", label: "" })
        items.push({ command: "delete", label: "Delete" })
        return items
    }

    property real hoverButtonsOpacity: hovered ? 1 : 0
    Behavior on hoverButtonsOpacity {
        NumberAnimation {
            duration: 120
            easing.type: Easing.InOutQuad
        }
    }

    signal toggle
    signal edit
    signal runQuickAction
    signal deleteRule

    function activateMenuItem(command: string) {
        if (command === "edit")
            row.edit()
        else if (command === "run")
            row.runQuickAction()
        else if (command === "toggle")
            row.toggle()
        else if (command === "delete")
            row.deleteRule()
    }

    implicitWidth: layout.implicitWidth + Theme.space24
    implicitHeight: layout.implicitHeight + Theme.space20

    HoverHandler {
        id: hover
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.radius14
        color: Theme.glassInk(row.hovered ? 0.065 : 0)
        Behavior on color {
            ColorAnimation {
                duration: 120
                easing.type: Easing.InOutQuad
            }
        }
    }

    MouseArea {
        id: rowArea
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        containmentMask: QtObject {
            function contains(point: point): bool {
                return Shapes.inRoundedRect(point.x, point.y, rowArea.width, rowArea.height, 14)
            }
        }
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                contextMenu.popup(mouse.x, mouse.y)
            else
                row.edit()
        }
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: Theme.space12
        anchors.rightMargin: Theme.space12
        anchors.topMargin: Theme.space10
        anchors.bottomMargin: Theme.space10
        spacing: Theme.space12
        opacity: row.isRuleEnabled ? 1 : 0.52

        Keycap {
            objectName: "triggerKeycap"
            text: row.triggerDisplay
            icon: row.triggerSymbol
            prominent: false
        }

        Symbol {
            name: "arrow"
            size: 11
            weight: Font.Bold
            color: Theme.glassInk(0.3)
        }

        Keycap {
            objectName: "targetKeycap"
            text: row.targetText
            icon: row.targetIcon
            appPath: row.targetAppPath
            appIconSource: row.targetAppIconSource
            prominent: true
        }

        Text {
            objectName: "scopeText"
            visible: row.scopeText.length > 0
            Layout.fillWidth: true
            Layout.maximumWidth: Math.ceil(implicitWidth)
            text: row.scopeText
            textFormat: Text.PlainText
            font.family: Theme.roundedFamily
            font.pointSize: Theme.pt(Theme.textSmall)
            font.weight: Font.Medium
            color: Theme.glassInk(0.42)
            elide: Text.ElideRight
            maximumLineCount: 1
            wrapMode: Text.NoWrap
        }

        Text {
            objectName: "customNote"
            visible: row.customNote.length > 0
            Layout.fillWidth: true
            Layout.maximumWidth: Math.ceil(implicitWidth)
            text: row.customNote
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pointSize: Theme.pt(Theme.textBasePlus)
            font.weight: Font.Medium
            color: Theme.glassInk(0.42)
            elide: Text.ElideRight
            maximumLineCount: 1
            wrapMode: Text.NoWrap
        }

        Symbol {
            objectName: "conflictIcon"
            visible: row.hasConflict
            name: "warning"
            size: 11
            color: Theme.glass.orange

            HoverHandler {
                id: conflictHover
            }

            HelpTip {
                text: "Duplicate trigger"
                visible: conflictHover.hovered
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }

        Row {
            spacing: Theme.space6
            opacity: row.hoverButtonsOpacity
            visible: opacity > 0

            RoundButton {
                objectName: "playButton"
                visible: row.isQuickAction
                enabled: row.hovered
                symbol: "play"
                symbolSize: 10
                symbolWeight: Font.Bold
                symbolOpacity: 0.8
                fillOpacity: 0.1
                help: "Test Quick Action"
                onClicked: row.runQuickAction()
            }

            RoundButton {
                objectName: "deleteButton"
                enabled: row.hovered
                symbol: "delete"
                symbolSize: 11
                symbolWeight: Font.Medium
                symbolOpacity: 0.65
                fillOpacity: 0.08
                help: "Delete"
                onClicked: row.deleteRule()
            }
        }

        PillSwitch {
            objectName: "ruleSwitch"
            implicitWidth: 36
            implicitHeight: 20
            isOn: row.isRuleEnabled
            onClicked: row.toggle()
        }
    }

    PopupMenu {
        id: contextMenu
        objectName: "contextMenu"
        dark: true
    }

    Instantiator {
        model: row.contextMenuItems
        delegate: PopupMenuItem {
            required property var modelData
            objectName: modelData.label.length > 0 ? "menuItem:" + modelData.label : "menuDivider"
            text: modelData.label
            dark: true
            destructive: modelData.command === "delete"
            onTriggered: row.activateMenuItem(modelData.command)
        }
        onObjectAdded: (index, object) => contextMenu.insertItem(index, object)
        onObjectRemoved: (index, object) => contextMenu.removeItem(object)
    }
}
