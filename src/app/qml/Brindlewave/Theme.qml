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

    // The translucent card of a glass window where no behind-window blur exists.
    function glassFill(dark: bool): color {
        return dark ? Qt.rgba(0.11, 0.11, 0.118, 0.82) : Qt.rgba(0.965, 0.965, 0.97, 0.86)
    }
}
