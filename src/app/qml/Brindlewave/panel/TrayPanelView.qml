pragma ComponentBehavior: Bound
import QtQuick
import Brindlewave
import QtQuick.Layouts
import QtQuick.Templates as T
import Brindlewave.ViewModels

// The tray panel's content: status, permission, master switch, up to five shortcuts and
// the footer with its menu. Everything shown comes from the panel model; every control calls it.
Item {
    id: view

    required property AppViewModel app
    required property TrayPanelModel panel
    property bool dark: Theme.systemDark
    // The panel's colours for the appearance, chosen once for the view.
    readonly property FamilyStyle family: Theme.familyOf("panel", dark)
    readonly property color primary: family.ink

    // Forwarded from the panel model: the content's height may have changed.
    signal layoutChanged

    implicitWidth: 310
    implicitHeight: column.implicitHeight + 2 * Theme.space14
    width: 310

    Connections {
        target: view.panel
        function onLayoutChanged() {
            view.layoutChanged()
        }
    }

    Shortcut {
        sequence: "Ctrl+Q"
        enabled: gearMenu.opened
        onActivated: {
            gearMenu.close()
            view.panel.activateMenuItem(TrayPanelModel.Quit)
        }
    }

    ColumnLayout {
        id: column
        x: 14
        y: 14
        width: view.width - 2 * Theme.space14
        spacing: Theme.space12

        // Header
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.space8

            Text {
                text: "Brindlewave"
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(Theme.textMedium)
                font.weight: Font.DemiBold
                color: view.primary
            }

            Item {
                Layout.fillWidth: true
            }

            Rectangle {
                objectName: "statusChip"
                implicitWidth: chipRow.implicitWidth + Theme.space16
                implicitHeight: chipRow.implicitHeight + Theme.space7
                radius: height / 2
                color: Theme.alpha(view.primary, 0.07)

                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: Theme.space5

                    Rectangle {
                        objectName: "statusDot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6
                        height: 6
                        radius: Theme.radius3
                        color: Theme.statusColor(view.panel.statusDot, view.dark)
                    }

                    Label {
                        objectName: "statusLabel"
                        style: "panel"
                        dark: view.dark
                        role: "caption"
                        anchors.verticalCenter: parent.verticalCenter
                        text: view.panel.statusLabel
                    }
                }
            }
        }

        // Permission banner
        Card {
            style: "panel"
            objectName: "permissionBanner"
            visible: !view.panel.isAccessibilityGranted
            Layout.fillWidth: true
            implicitHeight: bannerRow.implicitHeight + Theme.space20
            cornerRadius: Theme.radius14
            dark: view.dark

            RowLayout {
                id: bannerRow
                anchors.fill: parent
                anchors.margins: Theme.space10
                spacing: Theme.space10

                Symbol {
                    name: "permission"
                    size: 14
                    weight: Font.Medium
                    color: view.family.orange
                }

                ColumnLayout {
                    spacing: Theme.space2
                    Layout.fillWidth: true

                    Text {
                        Layout.fillWidth: true
                        text: "Input access is off"
                        font.family: Theme.fontFamily
                        font.pointSize: Theme.pt(Theme.textSmallPlus)
                        font.weight: Font.Medium
                        color: view.primary
                        wrapMode: Text.Wrap
                    }

                    Label {
                        style: "panel"
                        dark: view.dark
                        role: "caption"
                        Layout.fillWidth: true
                        text: "Shortcuts need it to work."
                        wrapMode: Text.Wrap
                    }
                }

                Item {
                    Layout.preferredWidth: 4
                }

                PillButton {
                    style: "panel"
                    objectName: "allowButton"
                    text: "Allow"
                    dark: view.dark
                    onClicked: view.panel.allowAccessibility()
                }
            }
        }

        // Master card
        Card {
            style: "panel"
            objectName: "masterCard"
            Layout.fillWidth: true
            implicitHeight: masterRow.implicitHeight + Theme.space18
            cornerRadius: Theme.radius14
            dark: view.dark

            RowLayout {
                id: masterRow
                anchors.fill: parent
                anchors.leftMargin: Theme.space10
                anchors.rightMargin: Theme.space10
                anchors.topMargin: Theme.space9
                anchors.bottomMargin: Theme.space9
                spacing: Theme.space10

                Rectangle {
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                    radius: Theme.radius14
                    color: Theme.alpha(view.primary, view.panel.isMasterActive ? 0.12 : 0.06)

                    Symbol {
                        objectName: "masterIcon"
                        anchors.centerIn: parent
                        name: view.panel.isMasterActive ? "shortcut" : "pause"
                        size: 13
                        weight: Font.DemiBold
                        color: Theme.alpha(view.primary, view.panel.isMasterActive ? 1 : 0.45)
                    }
                }

                ColumnLayout {
                    spacing: Theme.space1
                    Layout.fillWidth: true

                    Text {
                        Layout.fillWidth: true
                        text: "All Shortcuts"
                        font.family: Theme.fontFamily
                        font.pointSize: Theme.pt(Theme.textBasePlus)
                        font.weight: Font.Medium
                        color: view.primary
                        wrapMode: Text.Wrap
                    }

                    Label {
                        objectName: "masterSubtitle"
                        style: "panel"
                        dark: view.dark
                        role: "caption"
                        Layout.fillWidth: true
                        text: view.panel.subtitle
                        elide: Text.ElideRight
                    }
                }

                Item {
                    Layout.preferredWidth: 6
                }

                PillSwitch {
                    style: "panel"
                    objectName: "masterSwitch"
                    implicitWidth: 32
                    implicitHeight: 18
                    dark: view.dark
                    isOn: view.panel.isEngineEnabled
                    enabled: view.panel.isAccessibilityGranted
                    opacity: enabled ? 1 : 0.4
                    onClicked: view.panel.toggleEngine()
                }
            }
        }

        // Rules section
        ColumnLayout {
            objectName: "rulesSection"
            Layout.fillWidth: true
            spacing: Theme.space7

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.space4
                Layout.rightMargin: Theme.space4

                Text {
                    text: "Shortcuts"
                    font.family: Theme.fontFamily
                    font.pointSize: Theme.pt(Theme.textSmall)
                    font.weight: Font.Medium
                    color: view.family.secondary
                }

                Item {
                    Layout.fillWidth: true
                }

                T.AbstractButton {
                    id: seeAll
                    objectName: "seeAllButton"
                    visible: view.panel.seeAllText.length > 0
                    text: view.panel.seeAllText
                    implicitWidth: implicitContentWidth
                    implicitHeight: implicitContentHeight
                    padding: Theme.space0
                    hoverEnabled: true
                    onClicked: view.panel.openSettings()

                    contentItem: Label {
                        style: "panel"
                        dark: view.dark
                        role: "caption"
                        text: seeAll.text
                        textFormat: Text.PlainText
                        opacity: seeAll.down ? 0.6 : 1
                    }
                }
            }

            T.AbstractButton {
                id: emptyState
                objectName: "emptyStateButton"
                visible: view.panel.displayedRules.count === 0
                Layout.fillWidth: true
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                leftPadding: Theme.space10
                rightPadding: Theme.space10
                topPadding: Theme.space9
                bottomPadding: Theme.space9
                hoverEnabled: true
                onClicked: view.panel.openSettings()

                background: Card {
                    style: "panel"
                    cornerRadius: Theme.radius14
                    dark: view.dark
                }

                contentItem: RowLayout {
                    spacing: Theme.space10
                    opacity: emptyState.down ? 0.7 : 1

                    Rectangle {
                        Layout.preferredWidth: 28
                        Layout.preferredHeight: 28
                        radius: Theme.radius14
                        color: Theme.alpha(view.primary, 0.08)

                        Symbol {
                            anchors.centerIn: parent
                            name: "add"
                            size: 12
                            weight: Font.DemiBold
                            color: view.primary
                        }
                    }

                    ColumnLayout {
                        spacing: Theme.space1
                        Layout.fillWidth: true

                        Text {
                            Layout.fillWidth: true
                            text: "Add your first shortcut"
                            font.family: Theme.fontFamily
                            font.pointSize: Theme.pt(Theme.textBase)
                            font.weight: Font.Medium
                            color: view.primary
                            wrapMode: Text.Wrap
                        }

                        Text {
                            Layout.fillWidth: true
                            text: "Remap a key, a mouse button or launch an app"
                            font.family: Theme.fontFamily
                            font.pointSize: Theme.pt(Theme.textMini)
                            font.weight: Font.Medium
                            color: view.family.secondary
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }

            Card {
                style: "panel"
                objectName: "ruleList"
                visible: view.panel.displayedRules.count > 0
                Layout.fillWidth: true
                implicitHeight: rows.implicitHeight
                cornerRadius: Theme.radius14
                dark: view.dark

                Column {
                    id: rows
                    width: parent.width
                    spacing: Theme.space0

                    // Keyed by position: a toggle that reorders rows keeps each row's hover.
                    Repeater {
                        model: view.panel.displayedRules

                        Column {
                            id: entry
                            required property int index
                            required property string ruleId
                            required property string categorySymbol
                            required property string panelTitle
                            required property string triggerDisplay
                            required property string scopeText
                            required property bool isEnabled
                            required property bool isQuickAction
                            width: rows.width

                            Rectangle {
                                visible: entry.index > 0
                                x: 48
                                width: parent.width - 2 * Theme.space24
                                height: 0.75
                                color: Theme.alpha(view.primary, 0.07)
                            }

                            TrayPanelShortcutRow {
                                objectName: "panelRow:" + entry.ruleId
                                width: parent.width
                                categorySymbol: entry.categorySymbol
                                panelTitle: entry.panelTitle
                                triggerDisplay: entry.triggerDisplay
                                scopeText: entry.scopeText
                                isEnabled: entry.isEnabled
                                isQuickAction: entry.isQuickAction
                                dark: view.dark
                                onToggle: view.panel.toggleRule(entry.ruleId)
                                onRunQuickAction: view.panel.runQuickAction(entry.ruleId)
                            }
                        }
                    }
                }
            }
        }

        // Footer
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space2
            Layout.rightMargin: Theme.space2
            spacing: Theme.space8

            Text {
                objectName: "panicHint"
                Layout.fillWidth: true
                text: view.app.emergencyShortcutText + " pauses everything"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(Theme.textTiny)
                font.weight: Font.Medium
                color: view.family.tertiary
            }

            RoundButton {
                id: openSettingsButton
                style: "panel"
                objectName: "openSettingsButton"
                size: 24
                symbol: "options"
                dark: view.dark
                onClicked: view.panel.openSettings()

                HelpTip {
                    text: "Open Brindlewave"
                    dark: view.dark
                    visible: openSettingsButton.hovered
                }
            }

            T.AbstractButton {
                id: gearButton
                objectName: "gearButton"
                implicitWidth: 24
                implicitHeight: 24
                padding: Theme.space0
                hoverEnabled: true
                onClicked: {
                    if (gearMenu.opened)
                        gearMenu.close()
                    else
                        gearMenu.popup(gearButton, gearButton.width - gearMenu.width, -gearMenu.height - 4)
                }

                background: Rectangle {
                    radius: Theme.radius12
                    color: Theme.alpha(view.primary, 0.08)
                }

                contentItem: Item {
                    Symbol {
                        anchors.centerIn: parent
                        name: "settings"
                        size: 11
                        weight: Font.DemiBold
                        color: Theme.alpha(view.primary, 0.85)
                    }
                }

                PopupMenu {
                    id: gearMenu
                    objectName: "gearMenu"
                    dark: view.dark
                }

                Instantiator {
                    model: view.panel.menuItems
                    delegate: PopupMenuItem {
                        required property int command
                        required property string label
                        required property bool isSwitch
                        required property bool isChecked
                        objectName: label.length > 0 ? "menuItem:" + label : "menuDivider"
                        text: label
                        dark: view.dark
                        shortcutText: command === TrayPanelModel.Quit ? "Ctrl+Q" : ""
                        showsSwitch: isSwitch
                        isOn: isChecked
                        onTriggered: view.panel.activateMenuItem(command)
                    }
                    onObjectAdded: (index, object) => gearMenu.insertItem(index, object)
                    onObjectRemoved: (index, object) => gearMenu.removeItem(object)
                }
            }
        }
    }
}
