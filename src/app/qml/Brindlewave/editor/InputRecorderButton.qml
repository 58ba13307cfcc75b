import QtQuick
import Brindlewave
import QtQuick.Layouts
import QtQuick.Templates as T
import Brindlewave.ViewModels

// InputRecorderModel is registered from C++ when the program starts, so no tool sees its
// properties or signals.
// qmllint disable type

// Sets a trigger (or a target key) by pressing it: the record button, and beside it the list
// button that opens the manual picker. The owner binds `trigger` and writes the value handed
// out by triggerEdited() back to its model.
//
// Without the engine's capture, recording sees only this window's events: the button then holds
// the focus for the keys, and an overlay over the window catches the other buttons and the wheel
// (a left click always goes through, so "Cancel" and the rest of the window keep working).
FocusScope {
    id: root

    // The application's view model; the engine's capture runs through it.
    property AppViewModel app: null
    // The recorder's map form of a trigger.
    property var trigger
    property bool allowMouseAndScroll: true
    property string prompt: "Record"

    readonly property alias model: recorder
    readonly property bool isRecording: recorder.isRecording

    signal triggerEdited(var value)

    function stopRecording() {
        recorder.stopRecording()
    }

    implicitWidth: 260
    implicitHeight: Math.max(recordButton.implicitHeight, listButton.implicitHeight)

    InputRecorderModel {
        id: recorder
        app: root.app
        allowMouseAndScroll: root.allowMouseAndScroll
        prompt: root.prompt
        trigger: root.trigger !== undefined && root.trigger !== null ? root.trigger : ({})
        onTriggerEdited: root.triggerEdited(recorder.trigger) // qmllint disable unqualified
        onIsRecordingChanged: { // qmllint disable unqualified
            if (recorder.isMonitoringWindow)
                recordButton.forceActiveFocus()
        }
    }

    onVisibleChanged: {
        if (!visible)
            recorder.stopRecording()
    }
    Component.onDestruction: recorder.stopRecording()

    RowLayout {
        anchors.fill: parent
        spacing: Theme.space8

        T.AbstractButton {
            id: recordButton
            objectName: "recordButton"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            focusPolicy: Qt.NoFocus
            leftPadding: Theme.space12
            rightPadding: Theme.space12
            topPadding: Theme.space9
            bottomPadding: Theme.space9
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            implicitHeight: implicitContentHeight + topPadding + bottomPadding

            onClicked: recorder.toggleRecording()

            // Window keys while recording without the engine. Shortcuts of the window (Escape
            // closes it) must not take a key that is being recorded.
            Keys.onShortcutOverride: event => event.accepted = recorder.isMonitoringWindow
            Keys.onPressed: event => {
                if (recorder.isMonitoringWindow)
                    event.accepted = recorder.handleKeyPress(event.nativeScanCode, event.modifiers)
            }
            Keys.onReleased: event => {
                if (recorder.isMonitoringWindow)
                    event.accepted = recorder.handleKeyRelease(event.nativeScanCode,
                                                               event.modifiers)
            }

            background: Card {
                cornerRadius: Theme.radius14
                fillOpacity: recorder.isRecording ? 0.13 : 0.07
                strokeOpacity: recorder.isRecording ? 0.38 : 0.11
            }

            contentItem: RowLayout {
                spacing: Theme.space10

                Rectangle {
                    objectName: "recordIndicator"
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                    Layout.alignment: Qt.AlignVCenter
                    radius: Theme.radius14
                    color: Theme.glassInk(recorder.isRecording ? 0.22 : 0.1)

                    Symbol {
                        objectName: "recordSymbol"
                        anchors.centerIn: parent
                        name: recorder.indicatorSymbol
                        size: 12
                        weight: Font.DemiBold
                        color: Theme.glassInk(recorder.isRecording ? 0.98 : 0.78)

                        SequentialAnimation on opacity {
                            running: recorder.isRecording
                            loops: Animation.Infinite
                            alwaysRunToEnd: true
                            NumberAnimation {
                                to: 0.35
                                duration: 550
                                easing.type: Easing.InOutSine
                            }
                            NumberAnimation {
                                to: 1
                                duration: 550
                                easing.type: Easing.InOutSine
                            }
                        }
                    }
                }

                Text {
                    objectName: "recordText"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    text: recorder.displayText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: recorder.isRecording ? Theme.fontFamily : Theme.roundedFamily
                    font.pointSize: Theme.pt(recorder.isRecording ? Theme.textMediumPlus : Theme.textXLarge)
                    font.weight: recorder.isRecording ? Font.Medium : Font.DemiBold
                    color: Theme.glassInk(recorder.isRecording ? 0.92 : 0.95)
                }

                Text {
                    objectName: "recordPill"
                    Layout.alignment: Qt.AlignVCenter
                    leftPadding: Theme.space10
                    rightPadding: Theme.space10
                    topPadding: Theme.space4
                    bottomPadding: Theme.space4
                    text: recorder.pillText
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pointSize: Theme.pt(Theme.textSmallPlus)
                    font.weight: Font.DemiBold
                    color: Theme.glassInk(recorder.isRecording ? 0.9 : 0.5)

                    Rectangle {
                        anchors.fill: parent
                        z: -1
                        radius: height / 2
                        color: Theme.glassInk(recorder.isRecording ? 0.16 : 0.08)
                    }
                }
            }
        }

        T.AbstractButton {
            id: listButton
            objectName: "listButton"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 38
            implicitHeight: 44
            focusPolicy: Qt.NoFocus
            hoverEnabled: true

            onClicked: recorder.toggleManualPicker()

            background: Card {
                cornerRadius: Theme.radius14
                fillOpacity: listButton.down ? 0.12 : 0.07
                strokeOpacity: 0.11
            }

            contentItem: Item {
                Symbol {
                    anchors.centerIn: parent
                    name: "list"
                    size: 13
                    weight: Font.DemiBold
                    color: Theme.glassInk(0.75)
                }
            }

            HelpTip {
                objectName: "listButtonTip"
                text: recorder.listButtonToolTip
                visible: listButton.hovered && !picker.visible
            }

            ManualInputPickerPopover {
                id: picker
                recorder: recorder
            }
        }
    }

    // The rest of the window's input while recording without the engine: every button but the
    // left one, and the wheel. What the recorder does not take passes on to the items below.
    MouseArea {
        objectName: "recordMonitor"
        parent: root.Window.window ? root.Window.window.contentItem : root
        anchors.fill: parent
        z: 1000000
        visible: recorder.isMonitoringWindow
        enabled: visible
        acceptedButtons: Qt.AllButtons & ~Qt.LeftButton
        onPressed: mouse => mouse.accepted = recorder.handleMouseButton(mouse.button,
                                                                       mouse.modifiers)
        onWheel: wheel => wheel.accepted = recorder.handleWheel(wheel.angleDelta.x,
                                                               wheel.angleDelta.y, wheel.modifiers)
    }
}
