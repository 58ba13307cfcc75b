#pragma once

#include "StatusBarPanelController.h"
#include "viewmodels/AppViewModel.h"
#include "viewmodels/MainWindowModel.h"

#ifndef Q_MOC_RUN
#include "actions/DesktopServices.h"
#include "app/AppEnvironment.h"
#endif

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <memory>

namespace brindlewave {

// The running application: the environment's view model, the status icon with its panel, and
// the main window while it is open. Closing the main window forgets it and its state; the
// application keeps running in the tray until it is told to quit.
class BrindlewaveApplication : public QObject {
    Q_OBJECT

public:
    static constexpr const char* mainWindowSource = "qrc:/Brindlewave/MainWindowView.qml";

    BrindlewaveApplication(std::shared_ptr<AppEnvironment> environment,
                           std::shared_ptr<DesktopServices> desktop, QObject* parent = nullptr);
    ~BrindlewaveApplication() override;

    // The status icon and the hidden panel; the main window too when input access is missing,
    // since it is where the permission is asked for, and when the desktop has no tray.
    void launch();
    // The tray settled and shows no icon: only the main window reaches the application.
    bool isTrayMissing() const { return isTrayMissing_; }

    AppViewModel* app() const { return app_.get(); }
    QQmlEngine& engine() { return engine_; }
    StatusBarPanelController& statusBarController() { return *statusBar_; }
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

    std::shared_ptr<AppEnvironment> environment_;
    std::shared_ptr<DesktopServices> desktop_;
    std::unique_ptr<AppViewModel> app_;
    QQmlEngine engine_;
    std::unique_ptr<StatusBarPanelController> statusBar_;
    QPointer<QQuickWindow> mainWindow_;
    QPointer<MainWindowModel> mainModel_;
    bool isTrayMissing_ = false;
    bool isTrayNoticeDismissed_ = false;
};

} // namespace brindlewave
