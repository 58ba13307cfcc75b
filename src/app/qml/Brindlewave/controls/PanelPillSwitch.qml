import QtQuick
import Brindlewave
import "Shapes.js" as Shapes

// The panel family's switch, drawn in the primary colour so it follows the appearance. It never
// flips itself: a click only emits clicked(), the owner changes isOn and it redraws from that.
Item {
    id: control

    property bool isOn
    property bool dark: Theme.systemDark
    readonly property color primary: Theme.primary(dark)
    readonly property bool pressed: area.pressed

    signal clicked

    implicitWidth: 32
    implicitHeight: 18

    Rectangle {
        id: track
        anchors.fill: parent
        radius: height / 2
        color: control.isOn ? Theme.alpha(control.primary, 0.88) : Theme.alpha(control.primary, 0.14)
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
        width: Math.max(0, control.height - 4)
        height: width
        radius: width / 2
        y: 2
        x: control.isOn ? control.width - width - 2 : 2
        color: control.isOn ? Theme.windowBackground(control.dark) : Theme.alpha(control.primary, 0.55)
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
