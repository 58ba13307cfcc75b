import QtQuick
import Brindlewave

// The panel's content in its glass window; the view's layout signal is the window's, so the
// controller can connect to it.
GlassWindow {
    id: host
    required property var app
    required property var panel
    signal panelLayoutChanged
    title: "Brindlewave Panel"
    isSizedByOwner: true
    TrayPanelView {
        objectName: "panelView"
        app: host.app
        panel: host.panel
        dark: host.dark
        onLayoutChanged: host.panelLayoutChanged()
    }
}
