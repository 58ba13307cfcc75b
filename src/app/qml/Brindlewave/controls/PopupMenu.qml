pragma ComponentBehavior: Bound
import QtQuick
import Brindlewave
import QtQuick.Templates as T

// A drop-down menu drawn to match the dark or light surfaces. Menus live inside their window, so
// the margins keep one within it.
T.Menu {
    id: control

    property bool dark: true
    // The panel family's colours, in the appearance it is drawn in.
    readonly property FamilyStyle family: Theme.familyOf("panel", dark)

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: Theme.space4
    padding: Theme.space4
    overlap: 1
    modal: false

    delegate: PopupMenuItem {
        dark: control.dark
    }

    contentItem: ListView {
        implicitWidth: {
            let widest = 150
            for (let i = 0; i < control.count; ++i) {
                const item = control.itemAt(i)
                if (item)
                    widest = Math.max(widest, item.implicitWidth)
            }
            return widest
        }
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: false
        clip: true
        currentIndex: control.currentIndex
    }

    background: Rectangle {
        implicitWidth: 150
        implicitHeight: 20
        radius: Theme.radius8
        color: Theme.popupSurface(control.dark)
        border.width: 0.75
        border.color: Theme.alpha(control.family.ink, 0.14)
    }
}
