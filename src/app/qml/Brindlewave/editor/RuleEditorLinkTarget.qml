import QtQuick
import Brindlewave
import QtQuick.Dialogs
import QtQuick.Layouts
import Brindlewave.ViewModels

// The link kind's input: a web address, file or folder, typed or chosen.
RowLayout {
    id: area

    required property RuleEditorModel editor

    spacing: Theme.space8

    RuleEditorTextField {
        objectName: "urlField"
        Layout.fillWidth: true
        text: area.editor.urlOrFileTarget
        placeholderText: area.editor.linkPlaceholder
        onTextEdited: area.editor.urlOrFileTarget = text
    }

    PillButton {
        objectName: "browseButton"
        text: "Browse…"
        focusPolicy: Qt.NoFocus
        onClicked: chooser.open()
    }

    FileDialog {
        id: chooser
        objectName: "fileChooser"
        title: area.editor.fileChooserTitle
        fileMode: FileDialog.OpenFile
        onAccepted: area.editor.chooseFileOrFolder(String(selectedFile))
    }
}
