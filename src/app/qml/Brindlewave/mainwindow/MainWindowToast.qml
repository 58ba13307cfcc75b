import QtQuick
import Brindlewave

// The short message at the bottom centre. It rises in from the bottom edge with a fade and
// sinks back out the same way, showing its last text while it leaves.
Item {
    id: area

    // Empty: no toast.
    property string message
    readonly property bool shown: message.length > 0

    onMessageChanged: {
        if (message.length > 0)
            toast.text = message
    }

    // No blur exists behind the card here: a dark base keeps the text readable over whatever
    // lies below, as the blur would.
    Rectangle {
        id: toast

        property string text

        objectName: "toast"
        radius: height / 2
        color: Theme.toastSurface
        width: label.implicitWidth + 2 * Theme.space14
        height: label.implicitHeight + Theme.space16
        x: Math.round((area.width - width) / 2)
        y: area.shown ? area.height - Theme.space18 - height : area.height
        opacity: area.shown ? 1 : 0
        visible: opacity > 0

        Behavior on y {
            NumberAnimation {
                duration: 200
                easing.type: area.shown ? Easing.OutBack : Easing.OutCubic
                easing.overshoot: 0.8
            }
        }
        Behavior on opacity {
            NumberAnimation {
                duration: 200
                easing.type: Easing.OutCubic
            }
        }

        Card {
            anchors.fill: parent
            cornerRadius: height / 2
            fillOpacity: 0.18
            strokeOpacity: 0.22
        }

        Text {
            id: label
            anchors.centerIn: parent
            text: toast.text
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pointSize: Theme.pt(Theme.textBasePlus)
            font.weight: Font.DemiBold
            color: Theme.glass.ink
        }
    }
}
