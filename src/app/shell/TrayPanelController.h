#pragma once

#include "tray/TrayIcon.h"
#include "viewmodels/AppViewModel.h"
#include "viewmodels/TrayPanelModel.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <functional>
#include <memory>

class QQmlEngine;

namespace brindlewave {

class ClickCatcher;

// The status icon in the tray and the panel beside it: the icon toggles the panel; Escape, the
// panel's own commands and a click anywhere else close it. The panel window is made when it is
// first opened and kept, hidden, until the application releases it while idle.
class TrayPanelController : public QObject {
    Q_OBJECT

public:
    // How a click outside the panel is noticed. Under X11 the panel grabs the pointer while it is
    // open, so it sees every press on X11 windows, and it also closes when it loses activation:
    // under Xwayland the grab never hears clicks on the compositor's own surfaces (bars, the
    // desktop). Wayland has no grabs, only the loss of activation.
    enum class DismissRoute { pointerGrabAndDeactivation, deactivation };

    // The QML engine, built on first use by whoever owns it.
    using EngineSource = std::function<QQmlEngine&()>;

    TrayPanelController(EngineSource engine, AppViewModel* app, QObject* parent = nullptr);
    ~TrayPanelController() override;

    // The icon alone: the panel is built when it first opens.
    void setup();
    // Builds the hidden panel now. False when it cannot be built.
    bool preparePanel();
    // Destroys the panel while it is closed, with the views' memory; the next opening builds it
    // again. Where the window manager put it is remembered.
    void releasePanel();

    bool isPanelVisible() const { return isPanelVisible_; }
    QQuickWindow* panelWindow() const { return panel_; }
    TrayIcon* trayIcon() const { return tray_.get(); }
    TrayPanelModel* panelModel() const { return panelModel_.get(); }
    DismissRoute dismissRoute() const { return dismissRoute_; }

    // The card's place for the panel's current content: beside the icon, where the tray says it
    // is or was clicked, or, when it tells neither, under the pointer at the top of its screen.
    QRect cardFrame() const;

public slots:
    // `at`: where the tray says its icon was clicked; null when it does not say.
    void togglePanel(QPoint at = {});
    void openPanel(QPoint at = {});
    void closePanel();
    // The panel's content changed height: it is placed again when its card grew or shrank by
    // more than half a pixel.
    void syncPanelSize();

signals:
    void openMainWindowRequested();
    void quitRequested();
    // The tray settled on how it shows the icon, or found none.
    void trayKindChanged(TrayIcon::Kind kind);
    void panelVisibleChanged(bool visible);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateIcon();
    // The card where the panel shows it, in screen coordinates.
    QRect placedCard() const;
    void place(const QRect& card);
    void checkPlacement();
    void bypassWindowManager();
    void installDismissMonitor();
    void removeDismissMonitor();
    void tryGrab();
    void setPanelVisible(bool visible);
    // With BRINDLEWAVE_PANEL_TIMING set, the panel's first frame after an opening is written to
    // standard error with the wall clock, so a benchmark can time the opening from its click.
    void reportFirstFrame();

    EngineSource engine_;
    QPointer<AppViewModel> app_;
    std::unique_ptr<TrayPanelModel> panelModel_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<ClickCatcher> catcher_;
    QPointer<QQuickWindow> panel_;
    // The window's frame as last placed.
    QRect placedFrame_;
    // Where the tray last said its icon was clicked.
    QPoint clickedAt_;
    // The window manager moved the panel away from its place (sway centres floating X11
    // windows): from then on the panel bypasses it, as menus do.
    bool bypassesWindowManager_ = false;
    // Whether the first opening has shown where the window manager puts the panel.
    bool isPlacementChecked_ = false;
    // When the panel was shown again to bypass the window manager: the loss of activation that
    // hiding it caused arrives later and is not the user's.
    QElapsedTimer reshown_;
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
