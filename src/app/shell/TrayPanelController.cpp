#include "TrayPanelController.h"

#include "CardFrame.h"
#include "ClickCatcher.h"
#include "WindowActivation.h"
#include "WindowShape.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QtMath>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace brindlewave {
namespace {

// The tray keeps a few pixels of slack around the icon: a click that close to it belongs to it.
constexpr int iconSlack = 4;
// A press outside that closed the panel and the icon's click that it may have been are one.
constexpr qint64 sameClickMilliseconds = 400;
// Long enough for the window manager to have placed a new window.
constexpr int placementCheckMilliseconds = 250;
// The window manager's frame rounding is not a move.
constexpr int placementSlack = 4;
// The grab needs the window mapped; the server may take a few turns to map it.
constexpr int grabRetries = 20;
constexpr int grabRetryMilliseconds = 25;

} // namespace

TrayPanelController::TrayPanelController(EngineSource engine, AppViewModel* app, QObject* parent)
    : QObject(parent)
    , engine_(std::move(engine))
    , app_(app)
    , dismissRoute_(QGuiApplication::platformName() == QStringLiteral("xcb")
                        ? DismissRoute::pointerGrabAndDeactivation
                        : DismissRoute::deactivation) {}

TrayPanelController::~TrayPanelController() {
    isPanelVisible_ = false;
    releasePanel();
}

void TrayPanelController::setup() {
    if (tray_ != nullptr) {
        return;
    }
    tray_ = std::make_unique<TrayIcon>();
    connect(tray_.get(), &TrayIcon::activated, this, [this](QPoint at) { togglePanel(at); });
    connect(tray_.get(), &TrayIcon::kindChanged, this, &TrayPanelController::trayKindChanged);
    connect(tray_.get(), &TrayIcon::menuCommand, this, [this](TrayIcon::MenuCommand command) {
        switch (command) {
        case TrayIcon::MenuCommand::openMainWindow:
            closePanel();
            emit openMainWindowRequested();
            break;
        case TrayIcon::MenuCommand::toggleEngine:
            if (app_ != nullptr) {
                app_->setEngineEnabled(!app_->isEngineEnabled());
            }
            break;
        case TrayIcon::MenuCommand::quit:
            emit quitRequested();
            break;
        }
    });
    if (app_ != nullptr) {
        connect(app_.data(), &AppViewModel::isEngineEnabledChanged, this,
                &TrayPanelController::updateIcon);
        connect(app_.data(), &AppViewModel::isAccessibilityGrantedChanged, this,
                &TrayPanelController::updateIcon);
    }
    updateIcon();
    tray_->show();
}

bool TrayPanelController::preparePanel() {
    if (panel_ != nullptr) {
        return true;
    }
    panelModel_ = std::make_unique<TrayPanelModel>(app_.data());

    QQmlComponent component(&engine_(),
                            QUrl(QStringLiteral("qrc:/Brindlewave/panel/TrayPanelWindow.qml")));
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("app"), QVariant::fromValue<QObject*>(app_.data())},
         {QStringLiteral("panel"), QVariant::fromValue<QObject*>(panelModel_.get())}});
    panel_ = qobject_cast<QQuickWindow*>(object);
    if (panel_ == nullptr) {
        qWarning("The status panel cannot be built: %s", qPrintable(component.errorString()));
        delete object;
        panelModel_.reset();
        return false;
    }
    if (bypassesWindowManager_) {
        bypassWindowManager();
    }
    panel_->installEventFilter(this);
    // Under Xwayland the compositor's own surfaces (bars, the desktop) take clicks without taking
    // the focus, and no X11 grab hears them: a catcher over the screen hears them instead.
    if (QGuiApplication::platformName() == QStringLiteral("xcb") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        catcher_ = std::make_unique<ClickCatcher>();
        connect(catcher_.get(), &ClickCatcher::pressed, this, &TrayPanelController::closePanel);
    }
    connect(panel_, SIGNAL(escapePressed()), this, SLOT(closePanel()));
    // One turn of the event loop later, once the content has its new height.
    connect(panel_, SIGNAL(panelLayoutChanged()), this, SLOT(syncPanelSize()),
            Qt::QueuedConnection);
    // The window follows the card's size: nothing in the view sizes it.
    connect(panel_, SIGNAL(cardHeightChanged()), this, SLOT(syncPanelSize()), Qt::QueuedConnection);
    connect(panel_, SIGNAL(cardWidthChanged()), this, SLOT(syncPanelSize()), Qt::QueuedConnection);
    connect(panel_, &QWindow::activeChanged, this, [this] {
        if (!isPanelVisible_ || panel_->isActive() ||
            (reshown_.isValid() && reshown_.elapsed() < sameClickMilliseconds)) {
            return;
        }
        const QRect icon = tray_ != nullptr ? tray_->iconGeometry() : QRect();
        if (!icon.isEmpty() &&
            icon.adjusted(-iconSlack, -iconSlack, iconSlack, iconSlack).contains(QCursor::pos())) {
            return; // the icon's own click closes it
        }
        // The tray may not say where the icon is: a click on it both takes the activation away
        // and toggles; it must close the panel once, not reopen it.
        closePanel();
        outsideDismissal_.start();
    });

    connect(panelModel_.get(), &TrayPanelModel::dismissRequested, this,
            &TrayPanelController::closePanel);
    connect(panelModel_.get(), &TrayPanelModel::openSettingsRequested, this, [this] {
        closePanel();
        emit openMainWindowRequested();
    });
    connect(panelModel_.get(), &TrayPanelModel::quitRequested, this,
            &TrayPanelController::quitRequested);
    return true;
}

void TrayPanelController::releasePanel() {
    if (isPanelVisible_) {
        return;
    }
    removeDismissMonitor();
    // The panel's bindings read the panel model: the window goes first. A window being destroyed
    // still signals, as a plain QWindow by then: nothing of ours may hear it.
    if (panel_ != nullptr) {
        panel_->removeEventFilter(this);
        QObject::disconnect(panel_.data(), nullptr, this, nullptr);
    }
    delete panel_.data();
    catcher_.reset();
    panelModel_.reset();
    placedFrame_ = {};
    placedCardHeight_ = 0;
}

void TrayPanelController::updateIcon() {
    if (tray_ == nullptr || app_ == nullptr) {
        return;
    }
    tray_->setEngineEnabled(app_->isEngineEnabled());
    if (!app_->isAccessibilityGranted()) {
        tray_->setState(TrayIconImage::State::needsAccess);
    } else {
        tray_->setState(app_->isEngineEnabled() ? TrayIconImage::State::active
                                                : TrayIconImage::State::paused);
    }
}

QRect TrayPanelController::cardFrame() const {
    if (panel_ == nullptr) {
        return {};
    }
    const QSize card(qCeil(panel_->property("cardWidth").toReal()),
                     qCeil(panel_->property("cardHeight").toReal()));
    QRect icon = tray_ != nullptr ? tray_->iconGeometry() : QRect();
    const QPoint pointer = QCursor::pos();
    QScreen* primary = QGuiApplication::primaryScreen();
    const QPoint clicked = clickedAt_.isNull() || primary == nullptr
                               ? clickedAt_
                               : CardFrame::screenPointOfClick(clickedAt_, primary->geometry());
    const QPoint anchor = !icon.isEmpty() ? icon.center() : !clicked.isNull() ? clicked : pointer;
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    if (icon.isEmpty() && !clicked.isNull() && screen != nullptr) {
        icon = CardFrame::iconAround(clicked, screen->geometry(), available);
    }
    return CardFrame::below(icon, pointer, available, card);
}

void TrayPanelController::place(const QRect& card) {
    placedCardHeight_ = panel_->property("cardHeight").toReal();
    QScreen* cardScreen = QGuiApplication::screenAt(card.center());
    QRect frame = CardFrame::windowFrame(card);
    if (cardScreen != nullptr && !bypassesWindowManager_) {
        // Window managers push a window off their bars: the shadow must not reach into one.
        frame &= cardScreen->availableGeometry();
    }
    if (bypassesWindowManager_) {
        // Without the window manager nothing tells the panel of a click on the desktop: it
        // covers the screen and takes such clicks itself, as menus do.
        QScreen* screen = QGuiApplication::screenAt(card.center());
        if (screen == nullptr) {
            screen = QGuiApplication::primaryScreen();
        }
        if (screen != nullptr) {
            frame = screen->geometry();
        }
    }
    const QPoint origin = card.topLeft() - frame.topLeft();
    panel_->setProperty("cardOrigin", QPointF(origin));
    placedFrame_ = frame;
    panel_->setGeometry(frame);
    if (catcher_ != nullptr && isPanelVisible_ && !bypassesWindowManager_ &&
        cardScreen != nullptr) {
        catcher_->cover(cardScreen->geometry(), card);
    }
    WindowShape::fitToCompositor(*panel_, QRectF(origin, card.size()),
                                 panel_->property("cornerRadius").toReal());
}

QRect TrayPanelController::placedCard() const {
    const QPointF origin = panel_->property("cardOrigin").toPointF();
    return QRect(panel_->position() + origin.toPoint(),
                 QSize(qCeil(panel_->property("cardWidth").toReal()),
                       qCeil(panel_->property("cardHeight").toReal())));
}

void TrayPanelController::togglePanel(QPoint at) {
    if (isPanelVisible_) {
        closePanel();
        return;
    }
    if (outsideDismissal_.isValid() && outsideDismissal_.elapsed() < sameClickMilliseconds) {
        outsideDismissal_.invalidate();
        return;
    }
    openPanel(at);
}

void TrayPanelController::openPanel(QPoint at) {
    if (tray_ == nullptr || !preparePanel()) {
        return;
    }
    outsideDismissal_.invalidate();
    clickedAt_ = at;
    place(cardFrame());
    // Before the panel takes the focus: mapping the catcher must not disturb it.
    if (catcher_ != nullptr && !bypassesWindowManager_ && panel_->screen() != nullptr) {
        catcher_->cover(panel_->screen()->geometry(), placedCard());
    }
    panel_->setOpacity(1);
    panel_->show();
    panel_->raise();
    WindowActivation::activate(*panel_);
    if (!isPlacementChecked_ && QGuiApplication::platformName() == QStringLiteral("xcb")) {
        // Drawn once the window manager has shown where it put the window.
        panel_->contentItem()->setVisible(false);
        QTimer::singleShot(placementCheckMilliseconds, this, &TrayPanelController::checkPlacement);
    } else {
        reportFirstFrame();
    }
    setPanelVisible(true);
    removeDismissMonitor();
    installDismissMonitor();
}

void TrayPanelController::checkPlacement() {
    if (panel_ == nullptr || isPlacementChecked_) {
        return;
    }
    panel_->contentItem()->setVisible(true);
    if (!isPanelVisible_) {
        return; // closed meanwhile: the next opening looks again
    }
    reportFirstFrame();
    isPlacementChecked_ = true;
    if ((panel_->position() - placedFrame_.topLeft()).manhattanLength() <= placementSlack) {
        return;
    }
    reshown_.start();
    panel_->hide();
    bypassWindowManager();
    place(cardFrame());
    panel_->show();
    // Moved once more when shown: a window that was managed until now may keep its old place.
    panel_->setGeometry(placedFrame_);
    panel_->raise();
    WindowActivation::activate(*panel_);
    removeDismissMonitor();
    installDismissMonitor();
}

void TrayPanelController::bypassWindowManager() {
    bypassesWindowManager_ = true;
    if (catcher_ != nullptr) {
        catcher_->uncover(); // the panel covers the screen itself now
    }
    isPlacementChecked_ = true;
    // A plain window type, so compositors still give the bypassing window the keyboard.
    panel_->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                     Qt::X11BypassWindowManagerHint);
}

void TrayPanelController::closePanel() {
    if (!isPanelVisible_) {
        return;
    }
    setPanelVisible(false);
    if (catcher_ != nullptr) {
        catcher_->uncover();
    }
    removeDismissMonitor();
    if (panel_ != nullptr && panel_->isVisible()) {
        panel_->hide();
    }
}

void TrayPanelController::setPanelVisible(bool visible) {
    isPanelVisible_ = visible;
    emit panelVisibleChanged(visible);
}

void TrayPanelController::reportFirstFrame() {
    static const bool isTimed = qEnvironmentVariableIsSet("BRINDLEWAVE_PANEL_TIMING");
    if (!isTimed || panel_ == nullptr) {
        return;
    }
    // The frame is swapped on the render thread; the time is taken there.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        panel_, &QQuickWindow::frameSwapped, this,
        [connection] {
            const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::system_clock::now().time_since_epoch());
            if (QObject::disconnect(*connection)) {
                std::fprintf(stderr, "panel first frame at %lld us\n",
                             static_cast<long long>(now.count()));
            }
        },
        Qt::DirectConnection);
}

void TrayPanelController::syncPanelSize() {
    if (!isPanelVisible_ || panel_ == nullptr || tray_ == nullptr) {
        return;
    }
    if (std::abs(panel_->property("cardHeight").toReal() - placedCardHeight_) > 0.5 ||
        placedFrame_.width() < qCeil(panel_->property("cardWidth").toReal())) {
        place(cardFrame());
    }
}

void TrayPanelController::installDismissMonitor() {
    if (dismissRoute_ != DismissRoute::pointerGrabAndDeactivation) {
        return;
    }
    grabAttempts_ = 0;
    tryGrab();
}

void TrayPanelController::removeDismissMonitor() {
    if (isGrabbing_ && panel_ != nullptr) {
        panel_->setMouseGrabEnabled(false);
    }
    isGrabbing_ = false;
}

void TrayPanelController::tryGrab() {
    if (!isPanelVisible_ || isGrabbing_ || panel_ == nullptr || !panel_->isExposed()) {
        return; // the expose event tries again
    }
    isGrabbing_ = panel_->setMouseGrabEnabled(true);
    if (!isGrabbing_ && ++grabAttempts_ < grabRetries) {
        QTimer::singleShot(grabRetryMilliseconds, this, &TrayPanelController::tryGrab);
    }
}

bool TrayPanelController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != panel_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
        // Here rather than in a shortcut: shortcuts wait for Qt to count the window focused,
        // which a window bypassing the window manager may be before Qt hears of it.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && isPanelVisible_) {
            closePanel();
            return true;
        }
        break;
    case QEvent::Expose:
        // Handled after the window has seen it, so it counts as exposed.
        QTimer::singleShot(0, this, &TrayPanelController::tryGrab);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // With the grab, presses anywhere on the screen come here; those outside the card,
        // on the window's transparent parts included, close the panel. One on the icon does
        // too: the grab keeps it from the icon.
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (isPanelVisible_ && !placedCard().contains(at)) {
            // The release goes to whatever is under the pointer once the grab ends: on the icon
            // it activates the item, which must not open the panel again. An item host does
            // not say where its icon is, so any such press counts.
            closePanel();
            const QRect icon = tray_ != nullptr ? tray_->iconGeometry() : QRect();
            if (icon.isEmpty() ||
                icon.adjusted(-iconSlack, -iconSlack, iconSlack, iconSlack).contains(at)) {
                outsideDismissal_.start();
            }
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace brindlewave
