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

    // The glass family's ink at an opacity.
    function glassInk(a: real): color {
        return alpha(glass.ink, a)
    }

    // Black at an opacity: shadows, veils and wells under the ink.
    function shade(a: real): color {
        return Qt.rgba(0, 0, 0, a)
    }

    // The three status dot names the panel model uses.
    function statusColor(name: string, dark: bool): color {
        const family = familyOf("panel", dark)
        if (name === "orange")
            return family.orange
        if (name === "green")
            return family.green
        return family.secondary
    }

    // The families' palettes, chosen once by the view that draws them: the panel follows the
    // desktop's appearance, the main window and its editor are always light ink on dark glass.
    readonly property FamilyStyle panelDark: FamilyStyle {
        ink: "#ffffff"
        secondary: Qt.rgba(1, 1, 1, 0.55)
        tertiary: Qt.rgba(1, 1, 1, 0.25)
        background: "#1e1e1e"
        orange: "#ff9f0a"
        green: "#30d158"
        red: "#ff453a"
        cardFill: 0.065
        cardStroke: 0.1
        cardRadius: theme.radius14
        switchTrackOn: 0.88
        switchTrackOff: 0.14
        switchKnobOn: background
        switchKnobOff: 0.55
        switchWidth: 32
        switchHeight: 18
        buttonPaddingX: theme.space10
        buttonPaddingY: theme.space5
        buttonTextSize: theme.textSmall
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
        secondary: Qt.rgba(0, 0, 0, 0.5)
        tertiary: Qt.rgba(0, 0, 0, 0.26)
        background: "#ececec"
        orange: "#ff9500"
        green: "#34c759"
        red: "#ff3b30"
        cardFill: 0.045
        cardStroke: 0.07
        cardRadius: theme.radius14
        switchTrackOn: 0.88
        switchTrackOff: 0.14
        switchKnobOn: background
        switchKnobOff: 0.55
        switchWidth: 32
        switchHeight: 18
        buttonPaddingX: theme.space10
        buttonPaddingY: theme.space5
        buttonTextSize: theme.textSmall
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
        secondary: Qt.rgba(1, 1, 1, 0.55)
        tertiary: Qt.rgba(1, 1, 1, 0.25)
        background: "#1e1e1e"
        orange: "#ff9f0a"
        green: "#30d158"
        red: "#ff453a"
        cardFill: 0.07
        cardStroke: 0.11
        cardRadius: theme.radius16
        switchTrackOn: 0.92
        switchTrackOff: 0.14
        switchKnobOn: Qt.rgba(0.12, 0.12, 0.12, 1)
        switchKnobOff: 0.62
        switchWidth: 36
        switchHeight: 20
        buttonPaddingX: theme.space14
        buttonPaddingY: theme.space7
        buttonTextSize: theme.textMedium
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
    // The main window's fill where no compositor draws its translucency.
    readonly property color glassOpaqueFill: Qt.rgba(0.068, 0.068, 0.073, 1)
    // The dark veil over the glass behind a sheet or an alert, and over black for the window.
    readonly property color veil: Qt.rgba(0, 0, 0, 0.38)
    // The surfaces that float over the glass: a sheet or alert, a toast.
    readonly property color sheetSurface: Qt.rgba(0.13, 0.13, 0.13, 1)
    readonly property color toastSurface: Qt.rgba(0.15, 0.15, 0.16, 0.94)
    // Selected text, text on the accent, a focused field's ring.
    readonly property color accent: Qt.rgba(0.04, 0.39, 0.84, 1)
    readonly property color textSelection: alpha(accent, 0.7)
    readonly property color textSelectionFaint: alpha(accent, 0.6)
    readonly property color textOnAccent: "#ffffff"
    readonly property color focusRing: Qt.rgba(0.3, 0.55, 1, 0.8)
    // A menu's highlighted item; a destructive item's is a red tint instead.
    readonly property color menuHighlight: "#0a64d6"

    function destructiveHighlight(dark: bool): color {
        return dark ? Qt.rgba(1, 0.27, 0.23, 0.22) : Qt.rgba(1, 0.23, 0.19, 0.15)
    }

    // Popup menus and popovers.
    function popupSurface(dark: bool): color {
        return dark ? Qt.rgba(0.17, 0.17, 0.18, 0.98) : Qt.rgba(0.97, 0.97, 0.97, 0.98)
    }

    // Hover help.
    function tipSurface(dark: bool): color {
        return dark ? "#2c2c2e" : "#f6f6f6"
    }

    // The family of a control's style: "panel" (in the desktop's appearance) or "glass".
    function familyOf(style: string, dark: bool): FamilyStyle {
        if (style === "panel")
            return dark ? panelDark : panelLight
        return glass
    }

    // The type scale in pixels (pt() turns a size into points), smallest first; the half steps
    // set a secondary line against its primary one.
    readonly property real textTiny: 10
    readonly property real textMini: 10.5
    readonly property real textSmall: 11
    readonly property real textSmallPlus: 11.5
    readonly property real textBase: 12
    readonly property real textBasePlus: 12.5
    readonly property real textMedium: 13
    readonly property real textMediumPlus: 13.5
    readonly property real textLarge: 14
    readonly property real textLargePlus: 14.5
    readonly property real textXLarge: 15
    readonly property real textTitle: 17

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
    readonly property real radius19: 19
    readonly property real radius20: 20
    readonly property real radius22: 22

    // The translucent card of a glass window where no behind-window blur exists.
    function glassFill(dark: bool): color {
        return dark ? Qt.rgba(0.11, 0.11, 0.118, 0.82) : Qt.rgba(0.965, 0.965, 0.97, 0.86)
    }
}
