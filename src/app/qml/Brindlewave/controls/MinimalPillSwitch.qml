import QtQuick
import Brindlewave
import "Shapes.js" as Shapes

// The glass family's switch. It never flips itself: a click only emits clicked(), the owner
// changes isOn and the switch redraws from it.
Item {
    id: control

    property bool isOn
    readonly property bool pressed: area.pressed

    signal clicked

    implicitWidth: 36
    implicitHeight: 20

    Rectangle {
        id: track
        anchors.fill: parent
        radius: height / 2
        color: control.isOn ? Qt.rgba(1, 1, 1, 0.92) : Qt.rgba(1, 1, 1, 0.14)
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
        color: control.isOn ? Qt.rgba(0.12, 0.12, 0.12, 1) : Qt.rgba(1, 1, 1, 0.62)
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
