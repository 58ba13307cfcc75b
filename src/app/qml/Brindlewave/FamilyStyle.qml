import QtQuick

// The colours and sizes of one family of controls ("panel" or "glass"); opacities are of the
// ink.
QtObject {
    required property color ink
    required property real cardFill
    required property real cardStroke
    required property real cardRadius
    required property real switchTrackOn
    required property real switchTrackOff
    required property color switchKnobOn
    required property real switchKnobOff
    required property real switchWidth
    required property real switchHeight
}
