pragma ComponentBehavior: Bound
import QtQuick
import Brindlewave
import QtQuick.Layouts
import QtQuick.Templates as T
import Brindlewave.ViewModels

// The rules the tab and the filter let through, one row each in stored order, or the empty
// state; the card scrolls when they do not fit.
Card {
    id: card

    required property AppViewModel app
    required property MainWindowModel main
    readonly property RuleListModel rules: main.filteredRules

    objectName: "shortcutsCard"
    cornerRadius: Theme.radius20
    fillOpacity: 0.055
    strokeOpacity: 0.09

    Flickable {
        id: flick
        objectName: "shortcutsScroll"
        anchors.fill: parent
        anchors.margins: Theme.space1
        clip: true
        contentWidth: width
        contentHeight: card.rules.count === 0 ? emptyState.implicitHeight : rows.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        interactive: contentHeight > height

        T.ScrollBar.vertical: T.ScrollBar {
            id: scrollBar
            objectName: "shortcutsScrollBar"
            readonly property bool needed: flick.contentHeight > flick.height + 0.5
            policy: needed ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
            visible: needed
            implicitWidth: 10
            padding: Theme.space3
            contentItem: Rectangle {
                implicitWidth: 4
                radius: Theme.radius2
                color: Theme.glassInk(scrollBar.pressed ? 0.45 : 0.28)
            }
        }

        ColumnLayout {
            id: emptyState
            objectName: "emptyState"
            visible: card.rules.count === 0
            width: flick.width
            spacing: Theme.space10

            Symbol {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: Theme.space56
                name: "shortcut"
                size: 22
                weight: Font.Medium
                color: Theme.glassInk(0.3)
            }

            Text {
                objectName: "emptyStateText"
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: createButton.visible ? Theme.space0 : Theme.space56
                text: card.main.emptyStateText
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(Theme.textLarge)
                font.weight: Font.DemiBold
                color: Theme.glassInk(0.5)
            }

            PillButton {
                id: createButton
                objectName: "createShortcutButton"
                visible: card.main.showsCreateShortcut
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: Theme.space4
                Layout.bottomMargin: Theme.space56
                text: "Create Shortcut"
                onClicked: card.main.openNewRuleSheet()
            }
        }

        Column {
            id: rows
            objectName: "ruleRows"
            visible: card.rules.count > 0
            x: 8
            width: flick.width - Theme.space16
            topPadding: Theme.space8
            bottomPadding: Theme.space8
            spacing: Theme.space2

            // Keyed by position: a toggle keeps every row, and the row under the pointer stays
            // hovered when the rules around it change.
            Repeater {
                model: card.rules

                MainWindowShortcutRow {
                    objectName: "ruleRow:" + ruleId
                    width: rows.width
                    onToggle: card.main.toggleRule(ruleId)
                    onEdit: card.main.openEditSheet(ruleId)
                    onRunQuickAction: card.main.runQuickAction(ruleId)
                    onDeleteRule: card.main.deleteRule(ruleId)
                }
            }
        }
    }
}
