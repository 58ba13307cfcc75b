import QtQuick
import Brindlewave
import QtQuick.Layouts
import QtQuick.Window
import QtQuick.Templates as T
import Brindlewave.ViewModels

// Its components reach the document's ids; Qt 6.4 refuses ComponentBehavior: Bound for
// components instantiated the way these are, so qmllint cannot be told they are bound.
// qmllint disable unqualified

// The rule editor: a modal sheet over its parent, which it fills with a dimming scrim. Every
// control reads and writes the editor model; the sheet keeps only presentation state. Saving
// hands the finished rule (in its stored form) on through save(), cancelling through cancel();
// either way the sheet's recorders stop first, and the owner closes the sheet.
FocusScope {
    id: sheet

    required property RuleEditorModel editor
    // For the recorders: the engine's capture runs through it.
    required property AppViewModel app

    // Set once the editor saved or cancelled: the sheet then only waits to be closed.
    property bool closing: false

    signal save(var rule)
    signal cancel

    // Stops every recorder of the sheet, so none is left listening once it is gone.
    function stopRecorders() {
        const recorders = [triggerRecorder, actionArea.item ? actionArea.item.recorder : null] // qmllint disable type
        for (const recorder of recorders) {
            if (recorder)
                recorder.stopRecording()
        }
    }

    function trySave() {
        if (closing || !editor.canSave)
            return
        stopRecorders()
        editor.save()
    }

    function tryCancel() {
        if (closing)
            return
        stopRecorders()
        editor.cancel()
    }

    objectName: "editorSheet"
    anchors.fill: parent
    focus: true

    Component.onCompleted: {
        editor.populateFromExisting()
        forceActiveFocus()
    }

    Connections {
        target: sheet.editor
        function onSaved(rule) {
            sheet.closing = true
            sheet.save(rule)
        }
        function onCloseRequested() {
            if (!sheet.closing) {
                sheet.closing = true
                sheet.cancel()
            }
        }
    }

    // A closed popover (the options, a recorder's list) leaves the focus with the window, where
    // Escape and Return would no longer reach the sheet: it comes back here.
    Connections {
        target: sheet.Window.window
        function onActiveFocusItemChanged() {
            const focused = sheet.Window.activeFocusItem
            if (!sheet.closing && (focused === null || focused === sheet.Window.contentItem))
                sheet.forceActiveFocus()
        }
    }

    // Escape cancels and Return saves from anywhere in the sheet that does not take the key
    // itself (a multi-line editor keeps Return for its line breaks; a recorder takes both).
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Escape) {
            event.accepted = true
            sheet.tryCancel()
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            sheet.trySave()
        }
    }

    // The window behind takes no input while the sheet is shown.
    Rectangle {
        objectName: "editorScrim"
        anchors.fill: parent
        color: Theme.veil

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            preventStealing: true
            onPressed: sheet.forceActiveFocus()
            onWheel: wheel => wheel.accepted = true
        }
    }

    Rectangle {
        id: card
        objectName: "editorCard"
        width: 500
        height: column.implicitHeight + 2 * Theme.space22
        x: Math.round((sheet.width - width) / 2)
        y: Math.max(0, Math.round((sheet.height - height) / 2))
        radius: Theme.radius12
        color: Theme.sheetSurface
        border.width: 1
        border.color: Theme.glassInk(0.1)

        // Clicks on the card's empty parts take the focus from a text field, so that Escape
        // and Return reach the sheet again.
        MouseArea {
            anchors.fill: parent
            onPressed: sheet.forceActiveFocus()
        }

        ColumnLayout {
            id: column
            x: 22
            y: 22
            width: card.width - 2 * Theme.space22
            spacing: Theme.space20

            // Preview: trigger → target, and the rule's switch.
            RowLayout {
                objectName: "previewHeader"
                Layout.fillWidth: true
                spacing: Theme.space10

                Keycap {
                    objectName: "previewTrigger"
                    text: sheet.editor.triggerDisplay
                    icon: sheet.editor.triggerSymbol
                    prominent: false
                }

                Symbol {
                    name: "arrow"
                    size: 11
                    weight: Font.Bold
                    color: Theme.glassInk(0.35)
                }

                Keycap {
                    objectName: "previewTarget"
                    Layout.maximumWidth: implicitWidth
                    text: sheet.editor.previewTargetText
                    icon: sheet.editor.previewTargetIcon
                    appPath: sheet.editor.previewTargetAppPath
                    prominent: true
                }

                Item {
                    Layout.fillWidth: true
                }

                PillSwitch {
                    objectName: "enabledSwitch"
                    implicitWidth: 36
                    implicitHeight: 20
                    isOn: sheet.editor.isEnabled
                    onClicked: sheet.editor.isEnabled = !sheet.editor.isEnabled
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.glassInk(0.08)
            }

            // Trigger
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.space8

                Label {
                    role: "section"
                    text: "When pressed"
                }

                InputRecorderButton {
                    id: triggerRecorder
                    objectName: "triggerRecorder"
                    Layout.fillWidth: true
                    app: sheet.app
                    trigger: sheet.editor.trigger
                    allowMouseAndScroll: true
                    prompt: "Record"
                    onTriggerEdited: value => sheet.editor.trigger = value
                }

                Card {
                    objectName: "leftClickGuard"
                    visible: sheet.editor.showsLeftClickGuard
                    Layout.fillWidth: true
                    cornerRadius: Theme.radius12
                    fillOpacity: 0.08
                    strokeOpacity: 0.15
                    implicitHeight: guardRow.implicitHeight + Theme.space20

                    Row {
                        id: guardRow
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Theme.space8

                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "warning"
                            size: 10
                            color: Theme.glass.orange
                        }

                        RuleEditorToggle {
                            objectName: "leftClickConfirm"
                            anchors.verticalCenter: parent.verticalCenter
                            text: sheet.editor.leftClickGuardText
                            textSize: 12
                            textOpacity: 0.8
                            isOn: sheet.editor.confirmedLeftClickOverride
                            onClicked: sheet.editor.confirmedLeftClickOverride
                                       = !sheet.editor.confirmedLeftClickOverride
                        }
                    }
                }
            }

            // Action
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.space12

                Label {
                    role: "section"
                    text: "Do this"
                }

                RowLayout {
                    objectName: "kindRow"
                    Layout.fillWidth: true
                    spacing: Theme.space6

                    Repeater {
                        model: sheet.editor.kinds
                        delegate: RuleEditorKindPill {
                            required property var modelData
                            objectName: "kindPill:" + modelData.title
                            Layout.fillWidth: true
                            // Equal shares of the row, whatever the titles' widths.
                            Layout.preferredWidth: 1
                            text: modelData.title
                            symbol: modelData.symbol
                            selected: sheet.editor.kind === modelData.title
                            onClicked: sheet.editor.kind = modelData.title
                        }
                    }
                }

                Loader {
                    id: actionArea
                    objectName: "actionArea"
                    Layout.fillWidth: true
                    sourceComponent: {
                        switch (sheet.editor.kind) {
                        case "Mouse":
                            return mouseArea
                        case "App":
                            return appArea
                        case "Link":
                            return linkArea
                        case "Text":
                            return textArea
                        case "Script":
                            return scriptArea
                        default:
                            return keyArea
                        }
                    }
                }
            }

            // Bottom bar
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.space8

                Text {
                    objectName: "reservedShortcutText"
                    visible: sheet.editor.isReservedShortcut
                    text: sheet.editor.reservedShortcutText
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pointSize: Theme.pt(Theme.textBase)
                    color: Theme.glass.orange
                }

                T.AbstractButton {
                    id: optionsButton
                    objectName: "optionsButton"
                    visible: !sheet.editor.isReservedShortcut
                    hoverEnabled: true
                    focusPolicy: Qt.NoFocus
                    padding: Theme.space2
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    implicitHeight: implicitContentHeight + topPadding + bottomPadding
                    text: "Options"
                    font.family: Theme.fontFamily
                    font.pointSize: Theme.pt(Theme.textBase)
                    font.weight: Font.Medium

                    contentItem: Row {
                        spacing: Theme.space4
                        opacity: optionsButton.down ? 0.6 : 1
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "options"
                            size: 12
                            color: Theme.glassInk(0.5)
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: optionsButton.text
                            textFormat: Text.PlainText
                            font: optionsButton.font
                            color: Theme.glassInk(0.5)
                        }
                    }

                    onClicked: sheet.editor.showOptionsPopover = !sheet.editor.showOptionsPopover

                    RuleEditorOptionsPopover {
                        id: optionsPopover
                        editor: sheet.editor
                    }
                }

                Item {
                    Layout.fillWidth: true
                }

                PillButton {
                    objectName: "cancelButton"
                    text: "Cancel"
                    focusPolicy: Qt.NoFocus
                    onClicked: sheet.tryCancel()
                }

                PillButton {
                    objectName: "saveButton"
                    text: sheet.editor.saveButtonTitle
                    prominent: true
                    enabled: sheet.editor.canSave
                    opacity: enabled ? 1 : 0.45
                    focusPolicy: Qt.NoFocus
                    onClicked: sheet.trySave()
                }
            }
        }
    }

    Component {
        id: keyArea

        Item {
            readonly property var recorder: targetRecorder
            implicitHeight: targetRecorder.implicitHeight

            InputRecorderButton {
                id: targetRecorder
                objectName: "targetRecorder"
                width: parent.width
                app: sheet.app
                trigger: sheet.editor.targetKeyTrigger
                allowMouseAndScroll: false
                prompt: "Record"
                onTriggerEdited: value => sheet.editor.targetKeyTrigger = value
            }
        }
    }

    Component {
        id: mouseArea
        RuleEditorMouseTarget {
            readonly property var recorder: null
            editor: sheet.editor
        }
    }

    Component {
        id: appArea
        RuleEditorAppTarget {
            readonly property var recorder: null
            editor: sheet.editor
        }
    }

    Component {
        id: linkArea
        RuleEditorLinkTarget {
            readonly property var recorder: null
            editor: sheet.editor
        }
    }

    Component {
        id: textArea
        RuleEditorTextTarget {
            editor: sheet.editor
            app: sheet.app
        }
    }

    Component {
        id: scriptArea
        RuleEditorScriptTarget {
            readonly property var recorder: null
            editor: sheet.editor
        }
    }
}
