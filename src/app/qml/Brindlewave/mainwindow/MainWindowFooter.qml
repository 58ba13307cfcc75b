import QtQuick
import Brindlewave
import QtQuick.Layouts
import QtQuick.Templates as T
import Brindlewave.ViewModels

// The hint line and the gear menu with import, export, the two settings and quit.
RowLayout {
    id: footer

    required property MainWindowModel main

    signal importRequested
    signal exportRequested

    spacing: Theme.space8

    Text {
        objectName: "footerHint"
        Layout.leftMargin: Theme.space4
        Layout.fillWidth: true
        text: "Click any row to edit  •  " + footer.main.app.emergencyShortcutText + " pauses all shortcuts"
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pointSize: Theme.pt(Theme.textBase)
        font.weight: Font.Medium
        color: Theme.glassInk(0.36)
        elide: Text.ElideRight
    }

    T.AbstractButton {
        id: gearButton
        objectName: "gearButton"
        Layout.rightMargin: Theme.space4
        leftPadding: Theme.space6
        rightPadding: Theme.space6
        topPadding: Theme.space4
        bottomPadding: Theme.space4
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        hoverEnabled: true
        onClicked: {
            if (gearMenu.opened)
                gearMenu.close()
            else
                gearMenu.popup(gearButton, gearButton.width - gearMenu.width, -gearMenu.height - 4)
        }

        contentItem: Row {
            spacing: Theme.space3
            opacity: gearButton.down ? 0.6 : 1

            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "settings"
                size: 13.5
                weight: Font.DemiBold
                color: Theme.glassInk(0.75)
            }

            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "expand"
                size: 8.5
                weight: Font.Bold
                color: Theme.glassInk(0.75)
            }
        }

        PopupMenu {
            id: gearMenu
            objectName: "gearMenu"
            dark: true

            MainWindowMenuItem {
                objectName: "menuItem:" + text
                text: "Import Shortcuts…"
                symbol: "import"
                dark: true
                onTriggered: footer.importRequested()
            }

            MainWindowMenuItem {
                objectName: "menuItem:" + text
                text: "Export Shortcuts…"
                symbol: "export"
                dark: true
                onTriggered: footer.exportRequested()
            }

            MainWindowMenuItem {
                objectName: "menuDivider"
                dark: true
            }

            MainWindowMenuItem {
                objectName: "menuItem:" + text
                text: "Start at login"
                symbol: "play"
                dark: true
                showsSwitch: true
                isOn: footer.main.app.startAtLogin
                onTriggered: footer.main.app.startAtLogin = !footer.main.app.startAtLogin
            }

            MainWindowMenuItem {
                objectName: "menuItem:" + text
                text: "Show modifier symbols"
                symbol: "shortcut"
                dark: true
                showsSwitch: true
                isOn: footer.main.app.showModifierSymbols
                onTriggered: footer.main.app.showModifierSymbols = !footer.main.app.showModifierSymbols
            }

            MainWindowMenuItem {
                objectName: "menuDivider"
                dark: true
            }

            MainWindowMenuItem {
                objectName: "menuItem:" + text
                text: "Quit Brindlewave"
                symbol: "power"
                destructive: true
                dark: true
                onTriggered: footer.main.quit()
            }
        }
    }
}
