pragma Singleton
import QtQuick

// Fonts and colours shared by every view. Sizes are given in pixels; pt() turns them into the
// point sizes Qt wants at its logical 96 dpi so fractional sizes (10.5, 12.5) survive.
QtObject {
    id: theme

    readonly property string fontFamily: "Inter"
    readonly property string roundedFamily: "Quicksand"
    readonly property string monoFamily: "Noto Sans Mono"
    readonly property string symbolFamily: "Material Icons"

    readonly property SystemPalette palette: SystemPalette {
        colorGroup: SystemPalette.Active
    }
    // The desktop's appearance, read from the window colour's lightness.
    readonly property bool systemDark: palette.window.hslLightness < 0.5

    function pt(pixels: real): real {
        return pixels * 0.75
    }

    function alpha(c: color, a: real): color {
        return Qt.rgba(c.r, c.g, c.b, a)
    }

    function white(a: real): color {
        return Qt.rgba(1, 1, 1, a)
    }

    // Text colour of the panel family: black on light, white on dark.
    function primary(dark: bool): color {
        return dark ? "#ffffff" : "#000000"
    }

    function primaryAt(dark: bool, a: real): color {
        return dark ? Qt.rgba(1, 1, 1, a) : Qt.rgba(0, 0, 0, a)
    }

    function secondary(dark: bool): color {
        return dark ? Qt.rgba(1, 1, 1, 0.55) : Qt.rgba(0, 0, 0, 0.5)
    }

    function tertiary(dark: bool): color {
        return dark ? Qt.rgba(1, 1, 1, 0.25) : Qt.rgba(0, 0, 0, 0.26)
    }

    function windowBackground(dark: bool): color {
        return dark ? "#1e1e1e" : "#ececec"
    }

    function orange(dark: bool): color {
        return dark ? "#ff9f0a" : "#ff9500"
    }

    function green(dark: bool): color {
        return dark ? "#30d158" : "#34c759"
    }

    function red(dark: bool): color {
        return dark ? "#ff453a" : "#ff3b30"
    }

    // The three status dot names the panel model uses.
    function statusColor(name: string, dark: bool): color {
        if (name === "orange")
            return orange(dark)
        if (name === "green")
            return green(dark)
        return secondary(dark)
    }

    // The families' palettes, chosen once by the view that draws them: the panel follows the
    // desktop's appearance, the main window and its editor are always light ink on dark glass.
    readonly property FamilyStyle panelDark: FamilyStyle {
        ink: "#ffffff"
        cardFill: 0.065
        cardStroke: 0.1
        cardRadius: theme.radius14
        switchTrackOn: 0.88
        switchTrackOff: 0.14
        switchKnobOn: "#1e1e1e"
        switchKnobOff: 0.55
        switchWidth: 32
        switchHeight: 18
        buttonPaddingX: 10
        buttonPaddingY: 5
        buttonTextSize: 11
        buttonTextWeight: Font.Medium
        buttonText: 0.9
        buttonFill: 0.09
        buttonFillDown: 0.18
        buttonStroke: 0.1
        buttonStrokeWidth: 0.75
        prominentFill: 0.94
        prominentFillDown: 0.78
        roundSize: 24
        roundSymbolWeight: Font.DemiBold
        roundSymbol: 0.85
        roundFill: 0.08
        roundPressStep: 0.1
    }

    readonly property FamilyStyle panelLight: FamilyStyle {
        ink: "#000000"
        cardFill: 0.045
        cardStroke: 0.07
        cardRadius: theme.radius14
        switchTrackOn: 0.88
        switchTrackOff: 0.14
        switchKnobOn: "#ececec"
        switchKnobOff: 0.55
        switchWidth: 32
        switchHeight: 18
        buttonPaddingX: 10
        buttonPaddingY: 5
        buttonTextSize: 11
        buttonTextWeight: Font.Medium
        buttonText: 0.9
        buttonFill: 0.09
        buttonFillDown: 0.18
        buttonStroke: 0.1
        buttonStrokeWidth: 0.75
        prominentFill: 0.94
        prominentFillDown: 0.78
        roundSize: 24
        roundSymbolWeight: Font.DemiBold
        roundSymbol: 0.85
        roundFill: 0.08
        roundPressStep: 0.1
    }

    readonly property FamilyStyle glass: FamilyStyle {
        ink: "#ffffff"
        cardFill: 0.07
        cardStroke: 0.11
        cardRadius: theme.radius16
        switchTrackOn: 0.92
        switchTrackOff: 0.14
        switchKnobOn: Qt.rgba(0.12, 0.12, 0.12, 1)
        switchKnobOff: 0.62
        switchWidth: 36
        switchHeight: 20
        buttonPaddingX: 14
        buttonPaddingY: 7
        buttonTextSize: 13
        buttonTextWeight: Font.DemiBold
        buttonText: 0.9
        buttonFill: 0.11
        buttonFillDown: 0.2
        buttonStroke: 0.14
        buttonStrokeWidth: 1
        prominentFill: 0.94
        prominentFillDown: 0.78
        roundSize: 26
        roundSymbolWeight: Font.Medium
        roundSymbol: 0.65
        roundFill: 0.08
        roundPressStep: 0.08
    }

    // Text and symbols on the glass family's light fills (a prominent button, a selected pill).
    readonly property color glassInkOnLight: Qt.rgba(0.1, 0.1, 0.1, 1)

    // The family of a control's style: "panel" (in the desktop's appearance) or "glass".
    function familyOf(style: string, dark: bool): FamilyStyle {
        if (style === "panel")
            return dark ? panelDark : panelLight
        return glass
    }

    // Spacing, margins and paddings, named by their size in pixels. The grid is 2 px; the odd
    // steps are optical nudges (text against a symbol or a rounded edge).
    readonly property real space0: 0
    readonly property real space1: 1
    readonly property real space2: 2
    readonly property real space3: 3
    readonly property real space4: 4
    readonly property real space5: 5
    readonly property real space6: 6
    readonly property real space7: 7
    readonly property real space8: 8
    readonly property real space9: 9
    readonly property real space10: 10
    readonly property real space11: 11
    readonly property real space12: 12
    readonly property real space14: 14
    readonly property real space16: 16
    readonly property real space18: 18
    readonly property real space20: 20
    readonly property real space22: 22
    readonly property real space24: 24
    readonly property real space56: 56

    // Corner radii, named by their size in pixels; a capsule's is half its height.
    readonly property real radius2: 2
    readonly property real radius3: 3
    readonly property real radius4: 4
    readonly property real radius5: 5
    readonly property real radius6: 6
    readonly property real radius7: 7
    readonly property real radius8: 8
    readonly property real radius10: 10
    readonly property real radius12: 12
    readonly property real radius14: 14
    readonly property real radius16: 16
    readonly property real radius18: 18
    readonly property real radius20: 20
    readonly property real radius24: 24

    // The translucent card of a glass window where no behind-window blur exists.
    function glassFill(dark: bool): color {
        return dark ? Qt.rgba(0.11, 0.11, 0.118, 0.82) : Qt.rgba(0.965, 0.965, 0.97, 0.86)
    }
}
