import QtQuick
import Brindlewave
import "Shapes.js" as Shapes

// The switch of both families: "glass" on the main window, "panel" in the panel's colours, which
// follow the appearance. It never flips itself: a click only emits clicked(), the owner changes
// isOn and the switch redraws from it.
Item {
    id: control

    property string style: "glass"
    property bool isOn
    property bool dark: Theme.systemDark
    readonly property FamilyStyle family: Theme.familyOf(style, dark)
    readonly property bool pressed: area.pressed

    signal clicked

    implicitWidth: family.switchWidth
    implicitHeight: family.switchHeight

    Rectangle {
        id: track
        anchors.fill: parent
        radius: height / 2
        color: Theme.alpha(control.family.ink, control.isOn ? control.family.switchTrackOn
                                                              : control.family.switchTrackOff)
        Behavior on color {
            ColorAnimation {
                duration: 180
                easing.type: Easing.OutCubic
            }
        }
    }

    Rectangle {
        id: knob
        objectName: "knob"
        width: Math.max(0, control.height - Theme.space4)
        height: width
        radius: width / 2
        y: 2
        x: control.isOn ? control.width - width - 2 : 2
        color: control.isOn ? control.family.switchKnobOn
                            : Theme.alpha(control.family.ink, control.family.switchKnobOff)
        Behavior on x {
            NumberAnimation {
                duration: 200
                easing.type: Easing.OutBack
                easing.overshoot: 0.6
            }
        }
        Behavior on color {
            ColorAnimation {
                duration: 180
                easing.type: Easing.OutCubic
            }
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        containmentMask: QtObject {
            function contains(point: point): bool {
                return Shapes.inCapsule(point.x, point.y, area.width, area.height)
            }
        }
        onClicked: control.clicked()
    }
}
