import QtQuick

// The colours and sizes of one family of controls ("panel" or "glass"); opacities are of the
// ink.
QtObject {
    required property color ink
    required property color secondary
    required property color tertiary
    // The window behind the family's surfaces.
    required property color background
    required property color orange
    required property color green
    required property color red
    required property real cardFill
    required property real cardStroke
    required property real cardRadius
    required property real switchTrackOn
    required property real switchTrackOff
    required property color switchKnobOn
    required property real switchKnobOff
    required property real switchWidth
    required property real switchHeight
    // The capsule button.
    required property real buttonPaddingX
    required property real buttonPaddingY
    required property real buttonTextSize
    required property int buttonTextWeight
    required property real buttonText
    required property real buttonFill
    required property real buttonFillDown
    required property real buttonStroke
    required property real buttonStrokeWidth
    required property real prominentFill
    required property real prominentFillDown
    // The round symbol button.
    required property real roundSize
    required property int roundSymbolWeight
    required property real roundSymbol
    required property real roundFill
    required property real roundPressStep
}
