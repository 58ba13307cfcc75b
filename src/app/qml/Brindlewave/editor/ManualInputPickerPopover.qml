pragma ComponentBehavior: Bound
import QtQuick
import Brindlewave
import QtQuick.Layouts
import QtQuick.Templates as T
import Brindlewave.ViewModels

// The recorder's list popover, attached below the list button (its parent): choose a key, a
// mouse button or a scroll direction and toggle modifier chips. Every choice goes to the
// recorder's model at once; the popover stays open until it is dismissed. Always dark.
T.Popup {
    id: popover

    // The InputRecorderModel whose trigger the popover sets.
    required property InputRecorderModel recorder
    readonly property var picker: recorder.picker
    readonly property var trigger: recorder.trigger

    objectName: "pickerPopover"
    width: 300
    padding: Theme.space14
    x: parent ? parent.width - width : 0
    y: parent ? parent.height + Theme.space8 : 0
    margins: Theme.space8
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    modal: false
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent

    function follow() {
        if (recorder.showManualPicker)
            open()
        else
            close()
    }

    Connections {
        target: popover.recorder
        function onShowManualPickerChanged() {
            popover.follow()
        }
    }
    Component.onCompleted: follow()

    onAboutToShow: picker.syncKindWithTrigger()
    // Dismissed by Escape or a click elsewhere: the recorder's state follows.
    onClosed: recorder.showManualPicker = false

    contentItem: ColumnLayout {
        spacing: Theme.space12

        // Key / Mouse / Scroll
        Rectangle {
            objectName: "kindSegments"
            visible: popover.picker.showsKindPicker
            Layout.fillWidth: true
            implicitHeight: 26
            radius: Theme.radius7
            color: Theme.glassInk(0.08)

            RowLayout {
                anchors.fill: parent
                anchors.margins: Theme.space2
                spacing: Theme.space2

                Repeater {
                    model: popover.picker.kindNames

                    T.AbstractButton {
                        id: segment
                        required property string modelData
                        required property int index
                        readonly property bool selected: popover.picker.inputKind === index

                        objectName: "kindSegment:" + modelData
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        focusPolicy: Qt.NoFocus
                        onClicked: popover.picker.inputKind = index

                        background: Rectangle {
                            radius: Theme.radius5
                            color: segment.selected ? Theme.glassInk(0.22) : "transparent"
                        }
                        contentItem: Text {
                            text: segment.modelData
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font.family: Theme.fontFamily
                            font.pointSize: Theme.pt(Theme.textBase)
                            font.weight: Font.Medium
                            color: Theme.glassInk(segment.selected ? 0.95 : 0.7)
                        }
                    }
                }
            }
        }

        // Modifier chips
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.space6

            Text {
                Layout.alignment: Qt.AlignVCenter
                text: popover.picker.modifierLabel
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(Theme.textTiny)
                color: Theme.glass.secondary
            }

            Item {
                Layout.fillWidth: true
            }

            Repeater {
                model: popover.picker.modifierChips

                T.AbstractButton {
                    id: chip
                    required property var modelData
                    readonly property bool isOn: modelData.isOn

                    objectName: "modifierChip:" + modelData.symbol
                    // Wide enough for a name ("Super") as well as a glyph.
                    implicitWidth: Math.max(30, chipLabel.implicitWidth + Theme.space14)
                    implicitHeight: 26
                    focusPolicy: Qt.NoFocus
                    onClicked: popover.picker.toggleModifier(modelData.member)

                    background: Rectangle {
                        radius: Theme.radius7
                        color: chip.isOn ? Theme.glassInk(0.9) : Theme.glassInk(0.1)
                    }
                    contentItem: Text {
                        id: chipLabel
                        text: chip.modelData.symbol
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.family: Theme.fontFamily
                        font.pointSize: Theme.pt(Theme.textBase)
                        font.weight: Font.DemiBold
                        color: chip.isOn ? Theme.glassInkOnLight : Theme.glass.ink
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.glassInk(0.12)
        }

        // Keys
        ColumnLayout {
            visible: popover.picker.shownList === 0
            Layout.fillWidth: true
            spacing: Theme.space8

            T.TextField {
                id: filterField
                objectName: "keyFilterField"
                Layout.fillWidth: true
                implicitHeight: Math.max(contentHeight, placeholder.implicitHeight) + topPadding
                                + bottomPadding
                leftPadding: Theme.space8
                rightPadding: Theme.space8
                topPadding: Theme.space5
                bottomPadding: Theme.space5
                verticalAlignment: TextInput.AlignVCenter
                selectByMouse: true
                text: popover.picker.searchText
                placeholderText: popover.picker.filterPlaceholder
                onTextEdited: popover.picker.searchText = text
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(Theme.textMedium)
                color: Theme.glassInk(0.95)
                selectionColor: Theme.textSelection
                selectedTextColor: Theme.textOnAccent
                placeholderTextColor: Theme.glassInk(0.3)

                Text {
                    id: placeholder
                    x: filterField.leftPadding
                    width: filterField.width - filterField.leftPadding - filterField.rightPadding
                    height: filterField.height
                    visible: filterField.text.length === 0 && !filterField.preeditText
                    text: filterField.placeholderText
                    textFormat: Text.PlainText
                    font: filterField.font
                    color: filterField.placeholderTextColor
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }

                background: Rectangle {
                    radius: Theme.radius6
                    color: Theme.shade(0.25)
                    border.width: filterField.activeFocus ? 2 : 1
                    border.color: filterField.activeFocus ? Theme.focusRing
                                                          : Theme.glassInk(0.18)
                }
            }

            ListView {
                id: keyList
                objectName: "keyList"
                Layout.fillWidth: true
                Layout.preferredHeight: 210
                clip: true
                spacing: Theme.space2
                boundsBehavior: Flickable.StopAtBounds
                model: popover.picker.filteredKeys

                T.ScrollBar.vertical: T.ScrollBar {
                    id: scrollBar
                    policy: T.ScrollBar.AlwaysOn
                    padding: Theme.space2
                    implicitWidth: 8
                    contentItem: Rectangle {
                        implicitWidth: 4
                        radius: Theme.radius2
                        color: Theme.glassInk(scrollBar.pressed ? 0.5 : 0.3)
                        visible: scrollBar.size < 1
                    }
                }

                delegate: T.AbstractButton {
                    id: keyRow
                    required property var modelData
                    readonly property bool selected: popover.trigger.kind === "key"
                                                     && popover.trigger.keyCode === modelData.code

                    objectName: "keyRow:" + modelData.code
                    width: ListView.view.width - Theme.space10
                    leftPadding: Theme.space10
                    rightPadding: Theme.space10
                    topPadding: Theme.space6
                    bottomPadding: Theme.space6
                    implicitHeight: implicitContentHeight + topPadding + bottomPadding
                    focusPolicy: Qt.NoFocus
                    hoverEnabled: true
                    onClicked: popover.picker.chooseKey(modelData.code)

                    background: Rectangle {
                        radius: Theme.radius8
                        color: keyRow.selected ? Theme.glassInk(0.14)
                                               : keyRow.hovered ? Theme.glassInk(0.05) : "transparent"
                    }
                    contentItem: RowLayout {
                        spacing: Theme.space8
                        Text {
                            Layout.fillWidth: true
                            text: keyRow.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pointSize: Theme.pt(Theme.textBase)
                            font.weight: Font.Medium
                            color: Theme.glassInk(0.92)
                        }
                        Text {
                            text: keyRow.modelData.category
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pointSize: Theme.pt(Theme.textTiny)
                            color: Theme.glass.secondary
                        }
                    }
                }
            }
        }

        // Mouse buttons
        ColumnLayout {
            visible: popover.picker.shownList === 1
            Layout.fillWidth: true
            spacing: Theme.space4

            Repeater {
                model: popover.picker.commonMouseButtons

                PickerChoiceRow {
                    required property var modelData
                    objectName: "mouseRow:" + modelData.button
                    text: modelData.name
                    selected: modelData.isSelected
                    onClicked: popover.picker.chooseButton(modelData.button)
                }
            }
        }

        // Scroll directions
        ColumnLayout {
            visible: popover.picker.shownList === 2
            Layout.fillWidth: true
            spacing: Theme.space4

            Repeater {
                model: popover.picker.scrollDirections

                PickerChoiceRow {
                    required property var modelData
                    objectName: "scrollRow:" + modelData.direction
                    text: modelData.symbol
                    selected: modelData.isSelected
                    onClicked: popover.picker.chooseDirection(modelData.direction)
                }
            }
        }
    }

    component PickerChoiceRow: T.AbstractButton {
        id: row
        property bool selected: false

        Layout.fillWidth: true
        leftPadding: Theme.space10
        rightPadding: Theme.space10
        topPadding: Theme.space6
        bottomPadding: Theme.space6
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        focusPolicy: Qt.NoFocus
        hoverEnabled: true

        background: Rectangle {
            radius: Theme.radius8
            color: row.hovered ? Theme.glassInk(0.05) : "transparent"
        }
        contentItem: RowLayout {
            spacing: Theme.space8
            Text {
                Layout.fillWidth: true
                text: row.text
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(Theme.textMedium)
                color: Theme.glassInk(0.92)
            }
            Symbol {
                objectName: "checkmark"
                visible: row.selected
                name: "check"
                size: 10
                weight: Font.Bold
                color: Theme.glassInk(0.9)
            }
        }
    }

    background: Rectangle {
        radius: Theme.radius10
        color: Theme.popupSurface(true)
        border.width: 0.75
        border.color: Theme.glassInk(0.16)
    }
}
