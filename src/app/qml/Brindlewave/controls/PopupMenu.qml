pragma ComponentBehavior: Bound
import QtQuick
import Brindlewave
import QtQuick.Templates as T

// A drop-down menu drawn to match the dark or light surfaces. Menus live inside their window, so
// the margins keep one within it.
T.Menu {
    id: control

    property bool dark: true

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: 4
    padding: 4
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
        radius: 8
        color: control.dark ? Qt.rgba(0.17, 0.17, 0.18, 0.98) : Qt.rgba(0.97, 0.97, 0.97, 0.98)
        border.width: 0.75
        border.color: control.dark ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(0, 0, 0, 0.14)
    }
}
