#include "BrindlewaveApplication.h"

#include "WindowActivation.h"
#include "WindowShape.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>
#include <malloc.h>

namespace brindlewave {

BrindlewaveApplication::BrindlewaveApplication(std::shared_ptr<AppEnvironment> environment,
                                               std::shared_ptr<DesktopServices> desktop,
                                               QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , desktop_(std::move(desktop))
    , app_(std::make_unique<AppViewModel>(environment_)) {
    trayPanel_ = std::make_unique<TrayPanelController>([this]() -> QQmlEngine& { return engine(); },
                                                       app_.get());
    connect(trayPanel_.get(), &TrayPanelController::panelVisibleChanged, this,
            &BrindlewaveApplication::updateIdleRelease);
    idleRelease_.setSingleShot(true);
    bool isNumber = false;
    const int idleMilliseconds =
        qEnvironmentVariableIntValue("BRINDLEWAVE_IDLE_RELEASE_MS", &isNumber);
    idleRelease_.setInterval(isNumber && idleMilliseconds >= 0
                                 ? std::chrono::milliseconds(idleMilliseconds)
                                 : defaultIdleRelease);
    connect(&idleRelease_, &QTimer::timeout, this, &BrindlewaveApplication::releaseViews);
    connect(trayPanel_.get(), &TrayPanelController::openMainWindowRequested, this,
            [this] { openMainWindow(); });
    connect(trayPanel_.get(), &TrayPanelController::trayKindChanged, this,
            [this](TrayIcon::Kind kind) { setTrayMissing(kind == TrayIcon::Kind::none); });
    connect(trayPanel_.get(), &TrayPanelController::quitRequested, QCoreApplication::instance(),
            &QCoreApplication::quit, Qt::QueuedConnection);
    // No synthetic key may stay held after the application ends, and no rule edit may be lost:
    // what still cannot be saved goes to a rescue copy rather than holding the quit up.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [environment = environment_] { environment->shutDown(); });
}

BrindlewaveApplication::~BrindlewaveApplication() {
    // Views first: their bindings read the models. A window being destroyed still signals, as a
    // plain QWindow by then: nothing of ours may hear it.
    if (mainWindow_ != nullptr) {
        QObject::disconnect(mainWindow_.data(), nullptr, this, nullptr);
    }
    delete mainWindow_.data();
    delete mainModel_.data();
    trayPanel_.reset();
    engine_.reset();
}

QQmlEngine& BrindlewaveApplication::engine() {
    if (engine_ == nullptr) {
        engine_ = std::make_unique<QQmlEngine>();
        engine_->addImportPath(QStringLiteral("qrc:/"));
    }
    return *engine_;
}

void BrindlewaveApplication::setIdleRelease(std::chrono::milliseconds delay) {
    idleRelease_.setInterval(delay);
    updateIdleRelease();
}

void BrindlewaveApplication::updateIdleRelease() {
    const bool isShowing = mainWindow_ != nullptr || trayPanel_->isPanelVisible();
    if (isShowing || engine_ == nullptr) {
        idleRelease_.stop();
    } else if (!idleRelease_.isActive()) {
        idleRelease_.start();
    }
}

void BrindlewaveApplication::releaseViews() {
    if (mainWindow_ != nullptr || trayPanel_->isPanelVisible() || engine_ == nullptr) {
        return;
    }
    trayPanel_->releasePanel();
    // Later: a closed main window is deleted later too, and must go before the engine it came
    // from; owned meanwhile, so that it goes with the application at the latest. The heap keeps
    // what the views freed until it is trimmed.
    QQmlEngine* engine = engine_.release();
    engine->setParent(this);
    connect(
        engine, &QObject::destroyed, this, [] { malloc_trim(0); }, Qt::QueuedConnection);
    engine->deleteLater();
}

void BrindlewaveApplication::launch() {
    trayPanel_->setup();
    if (!environment_->permissionManager().isAccessibilityGranted()) {
        openMainWindow();
    }
}

void BrindlewaveApplication::dismissTrayNotice() {
    isTrayNoticeDismissed_ = true;
}

void BrindlewaveApplication::setTrayMissing(bool missing) {
    const bool wasMissing = isTrayMissing_;
    isTrayMissing_ = missing;
    if (mainWindow_ != nullptr) {
        mainWindow_->setProperty("isTrayMissing", missing && !isTrayNoticeDismissed_);
    }
    // Without an icon the window is the only way in: it opens once, when that is found out.
    if (missing && !wasMissing) {
        openMainWindow();
    }
}

void BrindlewaveApplication::openMainWindow(const QString& startupId) {
    if (mainWindow_ == nullptr) {
        auto* model = new MainWindowModel(app_.get(), desktop_);
        QQmlComponent component(&engine(), QUrl(QString::fromLatin1(mainWindowSource)));
        QObject* object = component.createWithInitialProperties(
            {{QStringLiteral("app"), QVariant::fromValue<QObject*>(app_.get())},
             {QStringLiteral("main"), QVariant::fromValue<QObject*>(model)},
             {QStringLiteral("isTrayMissing"), isTrayMissing_ && !isTrayNoticeDismissed_}});
        auto* window = qobject_cast<QQuickWindow*>(object);
        if (window == nullptr) {
            qWarning("The main window cannot be built: %s", qPrintable(component.errorString()));
            delete object;
            delete model;
            return;
        }
        mainWindow_ = window;
        mainModel_ = model;
        connect(window, SIGNAL(trayNoticeDismissed()), this, SLOT(dismissTrayNotice()));
        const auto fit = [window] {
            WindowShape::fitToCompositor(*window, QRectF(QPointF(), window->size()),
                                         window->property("cornerRadius").toReal());
        };
        connect(window, &QWindow::widthChanged, this, fit);
        connect(window, &QWindow::heightChanged, this, fit);
        fit();
        connect(model, &MainWindowModel::quitRequested, QCoreApplication::instance(),
                &QCoreApplication::quit, Qt::QueuedConnection);
        // Closed, by its button or the window manager: gone, so the next one starts afresh.
        connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
            if (!visible && window == mainWindow_) {
                forgetMainWindow();
            }
        });
    }
    if (mainWindow_->windowStates() & Qt::WindowMinimized) {
        mainWindow_->setWindowStates(mainWindow_->windowStates() & ~Qt::WindowMinimized);
    }
    updateIdleRelease();
    mainWindow_->show();
    mainWindow_->raise();
    WindowActivation::activate(*mainWindow_, WindowActivation::timeOfStartupId(startupId));
}

void BrindlewaveApplication::forgetMainWindow() {
    QQuickWindow* window = mainWindow_;
    MainWindowModel* model = mainModel_;
    mainWindow_.clear();
    mainModel_.clear();
    // Later: the window may be in the middle of delivering its close. The window goes before the
    // model its bindings read.
    if (window != nullptr) {
        QObject::disconnect(window, nullptr, this, nullptr);
        window->deleteLater();
    }
    if (model != nullptr) {
        model->deleteLater();
    }
    updateIdleRelease();
}

} // namespace brindlewave
