import QtQuick
import Brindlewave
import QtQuick.Templates as T
import "Shapes.js" as Shapes

// The capsule button of both families ("glass" or "panel"). A prominent glass button is the
// light, primary one. An optional symbol stands before the text.
T.Button {
    id: control

    property string style: "glass"
    property bool dark: Theme.systemDark
    readonly property FamilyStyle family: Theme.familyOf(style, dark)
    property bool prominent
    property string symbol

    readonly property color labelColor: prominent ? Theme.glassInkOnLight
                                                  : Theme.alpha(family.ink, family.buttonText)

    leftPadding: family.buttonPaddingX
    rightPadding: family.buttonPaddingX
    topPadding: family.buttonPaddingY
    bottomPadding: family.buttonPaddingY
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    hoverEnabled: true

    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(family.buttonTextSize)
    font.weight: family.buttonTextWeight

    containmentMask: QtObject {
        function contains(point: point): bool {
            return Shapes.inCapsule(point.x, point.y, control.width, control.height)
        }
    }

    // The panel's label is a line of text centred in its box; the glass family's is a symbol
    // and text from the left.
    contentItem: Item {
        implicitWidth: control.style === "panel" ? label.implicitWidth : row.implicitWidth
        implicitHeight: control.style === "panel" ? label.implicitHeight : row.implicitHeight

        Text {
            id: label
            visible: control.style === "panel"
            anchors.fill: parent
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.labelColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        Row {
            id: row
            visible: control.style !== "panel"
            anchors.fill: parent
            spacing: Theme.space5
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: control.symbol
                size: 12
                color: control.labelColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.labelColor
            }
        }
    }

    background: Rectangle {
        radius: height / 2
        color: control.prominent
               ? Theme.alpha(control.family.ink, control.down ? control.family.prominentFillDown
                                                              : control.family.prominentFill)
               : Theme.alpha(control.family.ink, control.down ? control.family.buttonFillDown
                                                              : control.family.buttonFill)
        border.width: control.family.buttonStrokeWidth
        border.color: Theme.alpha(control.family.ink, control.prominent ? 0 : control.family.buttonStroke)
    }
}
