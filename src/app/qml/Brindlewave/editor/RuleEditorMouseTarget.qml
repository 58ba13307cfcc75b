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

    cornerRadius: 14
    fillOpacity: 0.07
    strokeOpacity: 0.11
    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 24

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        T.AbstractButton {
            id: picker
            objectName: "mouseButtonPicker"
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            leftPadding: 10
            rightPadding: 8
            topPadding: 4
            bottomPadding: 4
            implicitWidth: Math.max(150, implicitContentWidth + leftPadding + rightPadding)
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            text: area.buttonName

            contentItem: RowLayout {
                spacing: 6
                Text {
                    Layout.fillWidth: true
                    text: picker.text
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pointSize: Theme.pt(13)
                    color: Qt.rgba(1, 1, 1, 0.9)
                }
                Symbol {
                    name: "expand"
                    size: 11
                    color: Qt.rgba(1, 1, 1, 0.6)
                }
            }

            background: Rectangle {
                radius: 6
                color: Qt.rgba(1, 1, 1, picker.down || menu.opened ? 0.16 : 0.1)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.12)
            }

            onClicked: menu.popup(picker, 0, picker.height + 2)
        }

        Item {
            Layout.fillWidth: true
        }

        Row {
            spacing: 5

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
