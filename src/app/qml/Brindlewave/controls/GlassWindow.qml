import QtQuick
import Brindlewave
import QtQuick.Window
import Qt5Compat.GraphicalEffects

// A frameless floating window whose visible part is a rounded translucent card with a thin
// light border and a soft shadow that falls only outside the card. The margins around the card
// (24 left and right, 6 above, 28 below) are transparent and hold the shadow.
Window {
    id: window

    default property alias content: holder.data
    property real cornerRadius: Theme.radius22
    property bool dark: Theme.systemDark
    // No compositor shows the translucency: an opaque card without the shadow, which the
    // window's shape cuts out.
    property bool opaque: false
    // The first child of the card sets the card's size.
    readonly property Item cardContent: holder.children.length > 0 ? holder.children[0] : null
    readonly property real cardWidth: cardContent ? cardContent.implicitWidth : 0
    readonly property real cardHeight: cardContent ? cardContent.implicitHeight : 0
    // Where the card sits in the window: inside its shadow margins, unless the window covers
    // the whole screen to catch the clicks around it.
    property point cardOrigin: Qt.point(24, 6)
    readonly property rect cardRect: Qt.rect(cardOrigin.x, cardOrigin.y, cardWidth, cardHeight)

    signal escapePressed

    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "transparent"
    // The owner places and sizes the window itself (the tray panel keeps its shadow off the
    // bars); otherwise the window is the card with its shadow margins.
    property bool isSizedByOwner: false

    Binding on width {
        when: !window.isSizedByOwner
        value: Math.ceil(window.cardWidth) + 48
    }
    Binding on height {
        when: !window.isSizedByOwner
        value: Math.ceil(window.cardHeight) + 34
    }

    Shortcut {
        sequence: "Esc"
        context: Qt.WindowShortcut
        onActivated: window.escapePressed()
    }

    // The shadow: an opaque silhouette of the card casts it; the silhouette's own shape is then
    // cut out so nothing of the shadow shows through the translucent card.
    Item {
        id: silhouette
        anchors.fill: parent
        visible: false

        Rectangle {
            x: window.cardRect.x
            y: window.cardRect.y
            width: window.cardRect.width
            height: window.cardRect.height
            radius: window.cornerRadius
            color: "black"
        }
    }

    DropShadow {
        id: shadow
        anchors.fill: parent
        source: silhouette
        visible: false
        verticalOffset: 6
        horizontalOffset: 0
        // Qt's blur radius spans about 3.3 deviations, a layer shadow's about 2: 24 here is as
        // soft as a shadow radius of 15 there.
        radius: 24
        samples: 49
        color: Theme.shade(0.26)
        transparentBorder: true
        cached: false
    }

    OpacityMask {
        objectName: "exteriorShadow"
        visible: !window.opaque
        anchors.fill: parent
        source: shadow
        maskSource: silhouette
        invert: true
        enabled: false
    }

    Rectangle {
        id: card
        objectName: "glassCard"
        x: window.cardRect.x
        y: window.cardRect.y
        width: window.cardRect.width
        height: window.cardRect.height
        radius: window.cornerRadius
        color: {
            const fill = Theme.glassFill(window.dark)
            return window.opaque ? Theme.alpha(fill, 1) : fill
        }

        Item {
            id: holder
            anchors.fill: parent
        }
    }

    // Drawn over the content, never hit: a plain Rectangle takes no pointer events.
    Rectangle {
        objectName: "glassBorder"
        x: card.x
        y: card.y
        width: card.width
        height: card.height
        radius: window.cornerRadius
        color: "transparent"
        border.width: 0.75
        border.color: Theme.glassInk(0.22)
        enabled: false
    }
}
