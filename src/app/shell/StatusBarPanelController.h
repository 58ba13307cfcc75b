#pragma once

#include "viewmodels/AppViewModel.h"
#include "viewmodels/MenuBarPanelModel.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QSystemTrayIcon>
#include <memory>

class QQmlEngine;

namespace brindlewave {

// The status icon in the tray and the panel under it: the icon toggles the panel; Escape, the
// panel's own commands and a click anywhere else close it. The panel window is made once, hidden,
// and lives as long as the controller.
class StatusBarPanelController : public QObject {
    Q_OBJECT

public:
    // How a click outside the panel is noticed. Under X11 the panel grabs the pointer while it is
    // open, so it sees every press; Wayland has no grabs, so the panel closes when it loses
    // activation.
    enum class DismissRoute { pointerGrab, deactivation };

    StatusBarPanelController(QQmlEngine& engine, AppViewModel* app, QObject* parent = nullptr);
    ~StatusBarPanelController() override;

    // The icon and the hidden panel. False when the panel cannot be built.
    bool setup();

    bool isPanelVisible() const { return isPanelVisible_; }
    QQuickWindow* panelWindow() const { return panel_; }
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    MenuBarPanelModel* panelModel() const { return panelModel_.get(); }
    DismissRoute dismissRoute() const { return dismissRoute_; }

    // The card's place for the panel's current content: under the icon or, when the tray does not
    // tell where the icon is, under the pointer at the top of its screen.
    QRect cardFrame() const;

public slots:
    void togglePanel();
    void openPanel();
    void closePanel();
    // The panel's content changed height: it is placed again when its card grew or shrank by
    // more than half a pixel.
    void syncPanelSize();

signals:
    void openMainWindowRequested();
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class PaletteWatcher;

    void updateIcon();
    void place(const QRect& card);
    void installDismissMonitor();
    void removeDismissMonitor();
    void tryGrab();

    QQmlEngine& engine_;
    QPointer<AppViewModel> app_;
    std::unique_ptr<MenuBarPanelModel> panelModel_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QPointer<QQuickWindow> panel_;
    std::unique_ptr<PaletteWatcher> paletteWatcher_;
    DismissRoute dismissRoute_;
    bool isPanelVisible_ = false;
    bool isGrabbing_ = false;
    int grabAttempts_ = 0;
    qreal placedCardHeight_ = 0;
    // When a press outside (which may be on the icon itself) last closed the panel: the icon's
    // own click that follows must not open it again.
    QElapsedTimer outsideDismissal_;
};

} // namespace brindlewave
