import QtQuick
import Brindlewave
import QtQuick.Layouts
import Brindlewave.ViewModels

// Its components reach the document's ids; Qt 6.4 refuses ComponentBehavior: Bound for
// components instantiated the way these are, so qmllint cannot be told they are bound.
// qmllint disable unqualified

// The text kind's input: a text snippet to type, or a key sequence built one key at a time.
ColumnLayout {
    id: area

    required property RuleEditorModel editor
    required property AppViewModel app
    // The macro key's recorder while the key sequence is shown.
    readonly property var recorder: sequence.active ? sequence.item.recorder : null // qmllint disable type

    spacing: Theme.space10

    Row {
        spacing: Theme.space6

        RuleEditorSubTab {
            objectName: "subTab:Text Snippet"
            text: "Text Snippet"
            selected: !area.editor.useKeySequence
            onClicked: area.editor.useKeySequence = false
        }

        RuleEditorSubTab {
            objectName: "subTab:Key Sequence"
            text: "Key Sequence"
            selected: area.editor.useKeySequence
            onClicked: area.editor.useKeySequence = true
        }
    }

    RuleEditorTextArea {
        objectName: "textField"
        visible: !area.editor.useKeySequence
        Layout.fillWidth: true
        implicitHeight: 82
        text: area.editor.snippetText
        font.family: Theme.fontFamily
        font.pointSize: Theme.pt(Theme.textMediumPlus)
        onEdited: {
            if (text !== area.editor.snippetText)
                area.editor.snippetText = text
        }
    }

    Loader {
        id: sequence
        Layout.fillWidth: true
        active: area.editor.useKeySequence
        visible: active

        sourceComponent: ColumnLayout {
            readonly property var recorder: macroRecorder
            spacing: Theme.space10

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.space8

                InputRecorderButton {
                    id: macroRecorder
                    objectName: "macroRecorder"
                    Layout.fillWidth: true
                    app: area.app
                    trigger: area.editor.nextMacroTrigger
                    allowMouseAndScroll: false
                    prompt: "Key"
                    onTriggerEdited: value => area.editor.nextMacroTrigger = value
                }

                PillButton {
                    objectName: "macroAddButton"
                    text: "Add"
                    focusPolicy: Qt.NoFocus
                    onClicked: area.editor.addMacroStep()
                }
            }

            Flickable {
                objectName: "macroSteps"
                visible: area.editor.macroSteps.length > 0
                Layout.fillWidth: true
                implicitHeight: steps.implicitHeight
                contentWidth: steps.implicitWidth
                contentHeight: steps.implicitHeight
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                // The newest step, added at the end, comes into view.
                onContentWidthChanged: contentX = Math.max(0, contentWidth - width)

                Row {
                    id: steps
                    spacing: Theme.space6

                    Repeater {
                        model: area.editor.macroSteps
                        delegate: RuleEditorStepChip {
                            required property var modelData
                            required property int index
                            objectName: "macroStep:" + index
                            text: modelData.display
                            onRemove: area.editor.removeMacroStep(modelData.id)
                        }
                    }
                }
            }
        }
    }
}
