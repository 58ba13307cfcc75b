pragma ComponentBehavior: Bound
import QtQuick
import Brindlewave
import QtQuick.Layouts
import QtQuick.Templates as T
import Brindlewave.ViewModels

// The mouse kind's input: the target button from a pop-up list and the modifier chips held with
// it.
Card {
    id: area

    required property RuleEditorModel editor

    readonly property var chips: editor.mouseModifierChips
    readonly property string buttonName: {
        const choices = editor.mouseButtonChoices
        for (let i = 0; i < choices.length; ++i) {
            if (choices[i].number === editor.targetMouseButton)
                return choices[i].name
        }
        return ""
    }

    cornerRadius: Theme.radius14
    fillOpacity: 0.07
    strokeOpacity: 0.11
    implicitWidth: row.implicitWidth + Theme.space24
    implicitHeight: row.implicitHeight + Theme.space24

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Theme.space12
        spacing: Theme.space10

        T.AbstractButton {
            id: picker
            objectName: "mouseButtonPicker"
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            leftPadding: Theme.space10
            rightPadding: Theme.space8
            topPadding: Theme.space4
            bottomPadding: Theme.space4
            implicitWidth: Math.max(150, implicitContentWidth + leftPadding + rightPadding)
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            text: area.buttonName

            contentItem: RowLayout {
                spacing: Theme.space6
                Text {
                    Layout.fillWidth: true
                    text: picker.text
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pointSize: Theme.pt(Theme.textMedium)
                    color: Theme.glassInk(0.9)
                }
                Symbol {
                    name: "expand"
                    size: 11
                    color: Theme.glassInk(0.6)
                }
            }

            background: Rectangle {
                radius: Theme.radius6
                color: Theme.glassInk(picker.down || menu.opened ? 0.16 : 0.1)
                border.width: 1
                border.color: Theme.glassInk(0.12)
            }

            onClicked: menu.popup(picker, 0, picker.height + 2)
        }

        Item {
            Layout.fillWidth: true
        }

        Row {
            spacing: Theme.space5

            Repeater {
                model: area.chips
                delegate: RuleEditorChip {
                    required property var modelData
                    objectName: "mouseModChip:" + modelData.name
                    text: modelData.label
                    // A glyph is one character; names ("Shift") get a smaller size.
                    symbolSize: modelData.label.length > 1 ? 11 : 13
                    // The linter of Qt 6.4 knows no qint64 property type.
                    isOn: (area.editor.targetMouseModifiers & modelData.member) !== 0 // qmllint disable type
                    onClicked: area.editor.toggleTargetMouseModifier(modelData.member)
                }
            }
        }
    }

    PopupMenu {
        id: menu
        objectName: "mouseButtonMenu"
        dark: true
    }

    Instantiator {
        model: area.editor.mouseButtonChoices
        delegate: PopupMenuItem {
            required property var modelData
            objectName: "mouseButton:" + modelData.number
            text: modelData.name
            dark: true
            shortcutText: modelData.number === area.editor.targetMouseButton ? "✓" : ""
            onTriggered: area.editor.targetMouseButton = modelData.number
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}
