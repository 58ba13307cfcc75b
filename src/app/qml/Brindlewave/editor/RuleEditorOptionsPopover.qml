pragma ComponentBehavior: Bound
import QtQuick
import Brindlewave
import QtQuick.Layouts
import QtQuick.Templates as T
import Brindlewave.ViewModels

// The editor's options, attached above the "Options" button: the rule's note, whether the
// original input passes too, and in which applications the rule applies. Shown while the editor's showOptionsPopover is set.
T.Popup {
    id: popover

    required property RuleEditorModel editor

    objectName: "optionsPopover"
    width: 320
    padding: Theme.space14
    x: 0
    y: -implicitHeight - Theme.space8
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    modal: false
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent

    Connections {
        target: popover.editor
        function onShowOptionsPopoverChanged() {
            if (popover.editor.showOptionsPopover)
                popover.open()
            else
                popover.close()
        }
    }

    // Dismissed by Escape or a click elsewhere: the editor's state follows.
    onClosed: editor.showOptionsPopover = false
    onOpened: editor.refreshRunningApplications()

    contentItem: ColumnLayout {
        spacing: Theme.space12

        RuleEditorTextField {
            objectName: "nameField"
            Layout.fillWidth: true
            plain: false
            font.pointSize: Theme.pt(Theme.textMedium)
            text: popover.editor.name
            placeholderText: "Optional note"
            onTextEdited: popover.editor.name = text
        }

        RuleEditorToggle {
            objectName: "passThroughToggle"
            text: "Keep original key/click active too"
            textSize: 12.5
            textOpacity: 0.9
            isOn: popover.editor.passThroughOriginal
            onClicked: popover.editor.passThroughOriginal = !popover.editor.passThroughOriginal
        }

        Row {
            objectName: "scopeRow"
            spacing: Theme.space6

            Repeater {
                model: [{ kind: "everywhere", title: "Everywhere" },
                    { kind: "only", title: "Only in" },
                    { kind: "except", title: "Everywhere except" }]
                delegate: RuleEditorChip {
                    required property var modelData
                    objectName: "scopePill:" + modelData.kind
                    text: modelData.title
                    symbolSize: Theme.textSmall
                    isOn: popover.editor.scopeKind === modelData.kind
                    onClicked: popover.editor.scopeKind = modelData.kind
                }
            }
        }

        Flow {
            objectName: "scopeApplications"
            visible: popover.editor.scopeKind !== "everywhere"
            Layout.fillWidth: true
            spacing: Theme.space6

            // The chosen applications; a click removes one.
            Repeater {
                model: popover.editor.scopeApplications
                delegate: RuleEditorAppChip {
                    required property string modelData
                    objectName: "scopeApp:" + modelData
                    text: modelData + "  ✕"
                    onClicked: popover.editor.removeScopeApplication(modelData)
                }
            }

            // The running applications, to add.
            Repeater {
                model: popover.editor.runningApplications
                delegate: RuleEditorAppChip {
                    required property var modelData
                    required property int index
                    objectName: "scopeAdd:" + index
                    text: "+ " + modelData.name
                    iconName: modelData.iconName
                    opacity: 0.7
                    onClicked: popover.editor.addRunningScopeApplication(index)
                }
            }
        }

        Text {
            objectName: "scopeHint"
            visible: popover.editor.showsScopeHint
            text: popover.editor.scopeHint
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pointSize: Theme.pt(Theme.textSmall)
            color: Theme.glass.orange
        }
    }

    background: Rectangle {
        radius: Theme.radius10
        color: Theme.popupSurface(true)
        border.width: 0.75
        border.color: Theme.glassInk(0.16)
    }
}
