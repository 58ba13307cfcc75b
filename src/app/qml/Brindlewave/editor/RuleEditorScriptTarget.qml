import QtQuick
import Brindlewave
import QtQuick.Layouts
import Brindlewave.ViewModels

// The script kind's input: the command, whether its runs may overlap, the result of its last
// test (or which shell runs it) and the test button.
ColumnLayout {
    id: area

    required property RuleEditorModel editor

    spacing: Theme.space8

    RuleEditorTextArea {
        objectName: "shellCommandField"
        Layout.fillWidth: true
        implicitHeight: 76
        text: area.editor.shellCommand
        font.family: Theme.monoFamily
        font.pointSize: Theme.pt(Theme.textBasePlus)
        onEdited: {
            if (text !== area.editor.shellCommand)
                area.editor.shellCommand = text
        }
    }

    RuleEditorToggle {
        objectName: "allowsOverlapToggle"
        text: "Allow overlapping runs"
        isOn: area.editor.shellAllowsOverlap
        onClicked: area.editor.shellAllowsOverlap = !area.editor.shellAllowsOverlap
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.space8

        Text {
            objectName: "shellTestResult"
            visible: area.editor.hasShellTestOutput
            Layout.fillWidth: true
            // A result of several lines is shown on one.
            text: area.editor.shellTestOutput.replace(/\s*[\r\n]+\s*/g, " ")
            textFormat: Text.PlainText
            font.family: Theme.monoFamily
            font.pointSize: Theme.pt(Theme.textSmallPlus)
            color: Theme.glass.secondary
            elide: Text.ElideRight
            maximumLineCount: 1
            wrapMode: Text.NoWrap
        }

        Text {
            objectName: "shellHint"
            visible: !area.editor.hasShellTestOutput
            Layout.fillWidth: true
            text: area.editor.shellHint
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pointSize: Theme.pt(Theme.textSmallPlus)
            color: Theme.glassInk(0.38)
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        PillButton {
            objectName: "testShellButton"
            text: area.editor.testButtonTitle
            enabled: area.editor.canTestShell
            opacity: enabled ? 1 : 0.45
            focusPolicy: Qt.NoFocus
            onClicked: area.editor.testShellCommand()
        }
    }
}
