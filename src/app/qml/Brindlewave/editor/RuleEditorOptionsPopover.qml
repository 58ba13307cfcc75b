import QtQuick
import Brindlewave
import QtQuick.Layouts
import QtQuick.Templates as T
import Brindlewave.ViewModels

// The editor's options, attached above the "Options" button: the rule's note and whether the
// original input passes too. Shown while the editor's showOptionsPopover is set.
T.Popup {
    id: popover

    required property RuleEditorModel editor

    objectName: "optionsPopover"
    width: 260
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
    }

    background: Rectangle {
        radius: Theme.radius10
        color: Theme.popupSurface(true)
        border.width: 0.75
        border.color: Theme.glassInk(0.16)
    }
}
