#include "linux/GioDesktopServices.h"
#include "shell/BrindlewaveApplication.h"
#include "shell/LinuxPlatform.h"
#include "shell/SingleInstance.h"
#include "support/AppIdentity.h"
#include "support/TerminationSignals.h"
#include "tray/TrayIconImage.h"
#include "viewmodels/QtText.h"

#include <QApplication>
#include <QIcon>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

// The views' module is a static library: its plugin is linked in and imported by hand.
Q_IMPORT_QML_PLUGIN(BrindlewavePlugin)
Q_IMPORT_QML_PLUGIN(BrindlewaveViewModelsPlugin)

int main(int argc, char** argv) {
    using namespace brindlewave;
    // Before any thread starts, so that every thread inherits the blocked signals.
    TerminationSignals::shared().install();

    // A second launch shows the running instance's window and ends before opening a display.
    const QString socketPath = SingleInstance::defaultSocketPath();
    if (SingleInstance::notifyRunningInstance(socketPath, SingleInstance::launchStartupId())) {
        return 0;
    }

    // X11, through Xwayland on Wayland desktops: Qt 6.4 cannot place a Wayland window (the panel
    // must sit by the icon) and has no layer-shell; an X11 window is placed where it asks on
    // every compositor.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    QApplication qt(argc, argv);
    // Spent on this launch (Qt has taken DESKTOP_STARTUP_ID itself); programs we start get none.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    const QString identifier = qString(bundleIdentifier);
    QApplication::setApplicationName(identifier);
    QApplication::setApplicationDisplayName(QStringLiteral("Brindlewave"));
    QApplication::setDesktopFileName(identifier);
    QApplication::setWindowIcon(
        QIcon::fromTheme(identifier, TrayIconImage::badgeIcon(TrayIconImage::State::active)));
    // The tray keeps it running; only a quit command ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance(socketPath);
    switch (instance.listen()) {
    case SingleInstance::ListenResult::listening:
        break;
    case SingleInstance::ListenResult::anotherInstance:
        return 0;
    case SingleInstance::ListenResult::failed:
        // Going on could make a second instance that grabs the same devices.
        qCritical("Brindlewave cannot make sure it runs only once (%s): not starting.",
                  qPrintable(instance.errorString()));
        return 1;
    }

    const auto desktop = std::make_shared<GioDesktopServices>();
    AppEnvironment::configureShared([desktop] { return LinuxPlatform::make(desktop); });
    BrindlewaveApplication application(AppEnvironment::shared(), desktop);
    QObject::connect(&instance, &SingleInstance::showRequested, &application,
                     &BrindlewaveApplication::openMainWindow);
    application.launch();
    return QApplication::exec();
}
