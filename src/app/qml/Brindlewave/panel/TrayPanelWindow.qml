import QtQuick
import Brindlewave
import Brindlewave.ViewModels

// The panel's content in its glass window; the view's layout signal is the window's, so the
// controller can connect to it.
GlassWindow {
    id: host
    required property AppViewModel app
    required property TrayPanelModel panel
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
