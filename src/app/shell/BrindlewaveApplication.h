#pragma once

#include "TrayPanelController.h"
#include "viewmodels/AppViewModel.h"
#include "viewmodels/MainWindowModel.h"

#ifndef Q_MOC_RUN
#include "actions/DesktopServices.h"
#include "environment/AppEnvironment.h"
#endif

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <chrono>
#include <memory>

namespace brindlewave {

// The running application: the environment's view model, the status icon with its panel, and
// the main window while it is open. Closing the main window forgets it and its state; the
// application keeps running in the tray until it is told to quit. The QML engine and the panel
// are built on first use; once nothing has been shown for a while they are released, so an idle
// application costs little more than its icon.
class BrindlewaveApplication : public QObject {
    Q_OBJECT

public:
    static constexpr const char* mainWindowSource =
        "qrc:/Brindlewave/mainwindow/MainWindowView.qml";
    // How long the views stay built after the last one closed; BRINDLEWAVE_IDLE_RELEASE_MS
    // overrides it.
    static constexpr std::chrono::milliseconds defaultIdleRelease{30'000};

    BrindlewaveApplication(std::shared_ptr<AppEnvironment> environment,
                           std::shared_ptr<DesktopServices> desktop, QObject* parent = nullptr);
    ~BrindlewaveApplication() override;

    // The status icon; the main window too when input access is missing, since it is where the
    // permission is asked for, and when the desktop has no tray.
    void launch();
    // The tray settled and shows no icon: only the main window reaches the application.
    bool isTrayMissing() const { return isTrayMissing_; }

    AppViewModel* app() const { return app_.get(); }
    // The QML engine, built if it is not.
    QQmlEngine& engine();
    bool hasEngine() const { return engine_ != nullptr; }
    TrayPanelController& trayPanelController() { return *trayPanel_; }
    void setIdleRelease(std::chrono::milliseconds delay);
    QQuickWindow* mainWindow() const { return mainWindow_; }
    MainWindowModel* mainWindowModel() const { return mainModel_; }

public slots:
    // Opens the main window, or brings the open one forward. `startupId` is the launcher's
    // startup notification id of a later launch, when it gave one.
    void openMainWindow(const QString& startupId = {});

private slots:
    void dismissTrayNotice();

private:
    void forgetMainWindow();
    void setTrayMissing(bool missing);
    // Starts the idle countdown when nothing is shown, stops it when something is.
    void updateIdleRelease();
    void releaseViews();

    std::shared_ptr<AppEnvironment> environment_;
    std::shared_ptr<DesktopServices> desktop_;
    std::unique_ptr<AppViewModel> app_;
    std::unique_ptr<QQmlEngine> engine_;
    QTimer idleRelease_;
    std::unique_ptr<TrayPanelController> trayPanel_;
    QPointer<QQuickWindow> mainWindow_;
    QPointer<MainWindowModel> mainModel_;
    bool isTrayMissing_ = false;
    bool isTrayNoticeDismissed_ = false;
};

} // namespace brindlewave
