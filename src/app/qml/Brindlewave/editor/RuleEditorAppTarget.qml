pragma ComponentBehavior: Bound
import QtQuick
import Brindlewave
import QtQuick.Controls.impl
import QtQuick.Dialogs
import QtQuick.Layouts
import Brindlewave.ViewModels

// The app kind's input: the chosen application with its chooser, and chips of the running
// applications.
ColumnLayout {
    id: area

    required property RuleEditorModel editor

    spacing: Theme.space10

    // The running applications are read afresh whenever the area is shown.
    Component.onCompleted: editor.refreshRunningApplications()

    Card {
        Layout.fillWidth: true
        cornerRadius: Theme.radius14
        fillOpacity: 0.07
        strokeOpacity: 0.11
        implicitHeight: cardRow.implicitHeight + Theme.space24

        RowLayout {
            id: cardRow
            anchors.fill: parent
            anchors.margins: Theme.space12
            spacing: Theme.space12

            Item {
                implicitWidth: 30
                implicitHeight: 30

                IconImage {
                    id: appIcon
                    objectName: "appIcon"
                    anchors.fill: parent
                    name: area.editor.appExists ? area.editor.appIconName : ""
                    sourceSize.width: 60
                    sourceSize.height: 60
                    fillMode: Image.PreserveAspectFit
                    visible: status === Image.Ready
                }

                Symbol {
                    objectName: "appSymbol"
                    anchors.centerIn: parent
                    visible: !appIcon.visible
                    name: "app"
                    size: 22
                    color: Theme.glassInk(0.6)
                }
            }

            Text {
                objectName: "appName"
                Layout.fillWidth: true
                text: area.editor.appName.length > 0 ? area.editor.appName : "Select App"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(Theme.textLargePlus)
                font.weight: Font.DemiBold
                color: Theme.glass.ink
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            PillButton {
                objectName: "appChooserButton"
                text: "Choose…"
                focusPolicy: Qt.NoFocus
                onClicked: chooser.open()
            }
        }
    }

    Flickable {
        objectName: "runningApplications"
        visible: area.editor.runningApplications.length > 0
        Layout.fillWidth: true
        implicitHeight: chips.implicitHeight
        contentWidth: chips.implicitWidth
        contentHeight: chips.implicitHeight
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Row {
            id: chips
            spacing: Theme.space6

            Repeater {
                model: area.editor.runningApplications
                delegate: RuleEditorAppChip {
                    required property var modelData
                    required property int index
                    objectName: "appChip:" + index
                    text: modelData.name
                    iconName: modelData.iconName
                    onClicked: area.editor.chooseRunningApplication(index)
                }
            }
        }
    }

    FileDialog {
        id: chooser
        objectName: "appChooser"
        title: area.editor.applicationChooserTitle
        currentFolder: area.editor.applicationChooserFolder
        nameFilters: area.editor.applicationNameFilters
        fileMode: FileDialog.OpenFile
        onAccepted: area.editor.chooseApplication(String(selectedFile))
    }
}
