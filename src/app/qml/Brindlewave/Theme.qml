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
        cardRadius: theme.radiusLarge
        switchTrackOn: 0.88
        switchTrackOff: 0.14
        switchKnobOn: "#1e1e1e"
        switchKnobOff: 0.55
        switchWidth: 32
        switchHeight: 18
    }

    readonly property FamilyStyle panelLight: FamilyStyle {
        ink: "#000000"
        cardFill: 0.045
        cardStroke: 0.07
        cardRadius: theme.radiusLarge
        switchTrackOn: 0.88
        switchTrackOff: 0.14
        switchKnobOn: "#ececec"
        switchKnobOff: 0.55
        switchWidth: 32
        switchHeight: 18
    }

    readonly property FamilyStyle glass: FamilyStyle {
        ink: "#ffffff"
        cardFill: 0.07
        cardStroke: 0.11
        cardRadius: theme.radiusLarger
        switchTrackOn: 0.92
        switchTrackOff: 0.14
        switchKnobOn: Qt.rgba(0.12, 0.12, 0.12, 1)
        switchKnobOff: 0.62
        switchWidth: 36
        switchHeight: 20
    }

    // The family of a control's style: "panel" (in the desktop's appearance) or "glass".
    function familyOf(style: string, dark: bool): FamilyStyle {
        if (style === "panel")
            return dark ? panelDark : panelLight
        return glass
    }

    // Corner radii, smallest first.
    readonly property real radiusSmall: 8
    readonly property real radiusMedium: 10
    readonly property real radiusLarge: 14
    readonly property real radiusLarger: 16

    // The translucent card of a glass window where no behind-window blur exists.
    function glassFill(dark: bool): color {
        return dark ? Qt.rgba(0.11, 0.11, 0.118, 0.82) : Qt.rgba(0.965, 0.965, 0.97, 0.86)
    }
}
