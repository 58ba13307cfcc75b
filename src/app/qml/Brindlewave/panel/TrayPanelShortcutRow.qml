import QtQuick
import Brindlewave
import QtQuick.Layouts

// Its components reach the document's ids; Qt 6.4 refuses ComponentBehavior: Bound for
// components instantiated the way these are, so qmllint cannot be told they are bound.
// qmllint disable unqualified

// One rule in the tray panel: category icon, title and trigger, a run button for quick
// actions while hovered, and the rule's switch.
Item {
    id: row

    required property string categorySymbol
    required property string panelTitle
    required property string triggerDisplay
    // Where the rule applies ("in Terminal"); empty for rules that apply everywhere.
    property string scopeText
    required property bool isEnabled
    required property bool isQuickAction
    property bool dark: Theme.systemDark
    // The panel's colours for the appearance, chosen once for the view.
    readonly property FamilyStyle family: Theme.familyOf("panel", dark)
    readonly property color primary: family.ink
    readonly property bool isRuleEnabled: isEnabled
    readonly property bool hovered: hover.hovered
    readonly property bool showsRunButton: isQuickAction && isRuleEnabled && hovered

    // Fades the run button; it exists only while shown or fading out.
    property real runButtonOpacity: showsRunButton ? 1 : 0
    Behavior on runButtonOpacity {
        NumberAnimation {
            duration: 120
            easing.type: Easing.OutQuad
        }
    }

    signal toggle
    signal runQuickAction

    implicitWidth: layout.implicitWidth + Theme.space20
    implicitHeight: layout.implicitHeight + Theme.space14

    HoverHandler {
        id: hover
    }

    Rectangle {
        x: 3
        width: parent.width - Theme.space6
        height: parent.height
        radius: Theme.radius12
        color: Theme.alpha(row.primary, row.hovered ? 0.05 : 0)
        Behavior on color {
            ColorAnimation {
                duration: 120
                easing.type: Easing.OutQuad
            }
        }
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: Theme.space10
        anchors.rightMargin: Theme.space10
        anchors.topMargin: Theme.space7
        anchors.bottomMargin: Theme.space7
        spacing: Theme.space10

        Rectangle {
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            radius: Theme.radius14
            color: Theme.alpha(row.primary, row.isRuleEnabled ? 0.1 : 0.05)

            Symbol {
                objectName: "rowIcon"
                anchors.centerIn: parent
                name: row.categorySymbol
                size: 11.5
                weight: Font.DemiBold
                color: Theme.alpha(row.primary, row.isRuleEnabled ? 0.9 : 0.4)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.space1

            Text {
                objectName: "rowTitle"
                Layout.fillWidth: true
                text: row.panelTitle
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(Theme.textBase)
                font.weight: Font.Medium
                color: Theme.alpha(row.primary, row.isRuleEnabled ? 0.95 : 0.5)
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            Text {
                objectName: "rowTrigger"
                Layout.fillWidth: true
                text: row.scopeText.length > 0 ? row.triggerDisplay + "  ·  " + row.scopeText
                                               : row.triggerDisplay
                textFormat: Text.PlainText
                font.family: Theme.roundedFamily
                font.pointSize: Theme.pt(Theme.textMini)
                font.weight: Font.Medium
                color: row.family.secondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Item {
            Layout.preferredWidth: 6
            Layout.minimumWidth: 6
        }

        Loader {
            id: runLoader
            active: row.showsRunButton || row.runButtonOpacity > 0
            visible: active
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            sourceComponent: RoundButton {
                id: runButton
                style: "panel"
                objectName: "runButton"
                size: 22
                symbol: "play"
                symbolSize: 9
                symbolWeight: Font.Bold
                dark: row.dark
                opacity: row.runButtonOpacity
                enabled: row.showsRunButton
                onClicked: row.runQuickAction()

                HelpTip {
                    text: "Run now"
                    dark: row.dark
                    visible: runButton.hovered
                }
            }
        }

        PillSwitch {
            style: "panel"
            objectName: "ruleSwitch"
            implicitWidth: 32
            implicitHeight: 18
            dark: row.dark
            isOn: row.isRuleEnabled
            onClicked: row.toggle()
        }
    }
}
