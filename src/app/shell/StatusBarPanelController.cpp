#include "StatusBarPanelController.h"

#include "CardFrame.h"
#include "TrayIconImage.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QtMath>
#include <cmath>
#include <functional>

namespace brindlewave {
namespace {

// The panel's content in its glass window; the view's layout signal is the window's, so the
// controller can connect to it.
const char* const panelSource = R"(
import QtQuick
import Brindlewave
GlassWindow {
    id: host
    required property var app
    required property var panel
    signal panelLayoutChanged
    title: "Brindlewave Panel"
    MenuBarPanelView {
        objectName: "panelView"
        app: host.app
        panel: host.panel
        dark: host.dark
        onLayoutChanged: host.panelLayoutChanged()
    }
}
)";

// The tray keeps a few pixels of slack around the icon: a click that close to it belongs to it.
constexpr int iconSlack = 4;
// A press outside that closed the panel and the icon's click that it may have been are one.
constexpr qint64 sameClickMilliseconds = 400;
// The grab needs the window mapped; the server may take a few turns to map it.
constexpr int grabRetries = 20;
constexpr int grabRetryMilliseconds = 25;

QColor iconColour() {
    return QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

} // namespace

// Redraws the icon when the desktop's colours change.
class StatusBarPanelController::PaletteWatcher : public QObject {
public:
    explicit PaletteWatcher(std::function<void()> changed)
        : changed_(std::move(changed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange &&
            watched == QCoreApplication::instance()) {
            changed_();
        }
        return false;
    }

private:
    std::function<void()> changed_;
};

StatusBarPanelController::StatusBarPanelController(QQmlEngine& engine, AppViewModel* app,
                                                   QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , app_(app)
    , dismissRoute_(QGuiApplication::platformName() == QStringLiteral("xcb")
                        ? DismissRoute::pointerGrab
                        : DismissRoute::deactivation) {}

StatusBarPanelController::~StatusBarPanelController() {
    if (paletteWatcher_ != nullptr) {
        QCoreApplication::instance()->removeEventFilter(paletteWatcher_.get());
    }
    // The panel's bindings read the panel model: the window goes first. A window being destroyed
    // still signals, as a plain QWindow by then: nothing of ours may hear it.
    if (panel_ != nullptr) {
        panel_->removeEventFilter(this);
        QObject::disconnect(panel_.data(), nullptr, this, nullptr);
    }
    delete panel_.data();
}

bool StatusBarPanelController::setup() {
    if (panel_ != nullptr) {
        return true;
    }
    panelModel_ = std::make_unique<MenuBarPanelModel>(app_.data());

    QQmlComponent component(&engine_);
    component.setData(panelSource, QUrl(QStringLiteral("qrc:/shell/StatusBarPanel.qml")));
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("app"), QVariant::fromValue<QObject*>(app_.data())},
         {QStringLiteral("panel"), QVariant::fromValue<QObject*>(panelModel_.get())}});
    panel_ = qobject_cast<QQuickWindow*>(object);
    if (panel_ == nullptr) {
        qWarning("The status panel cannot be built: %s", qPrintable(component.errorString()));
        delete object;
        return false;
    }
    panel_->installEventFilter(this);
    connect(panel_, SIGNAL(escapePressed()), this, SLOT(closePanel()));
    // One turn of the event loop later, once the content has its new height.
    connect(panel_, SIGNAL(panelLayoutChanged()), this, SLOT(syncPanelSize()),
            Qt::QueuedConnection);
    connect(panel_, &QWindow::activeChanged, this, [this] {
        if (dismissRoute_ != DismissRoute::deactivation || !isPanelVisible_ || panel_->isActive()) {
            return;
        }
        const QRect icon = tray_ != nullptr ? tray_->geometry() : QRect();
        if (!icon.isEmpty() &&
            icon.adjusted(-iconSlack, -iconSlack, iconSlack, iconSlack).contains(QCursor::pos())) {
            return; // the icon's own click closes it
        }
        // The tray may not say where the icon is: a click on it both takes the activation away
        // and toggles; it must close the panel once, not reopen it.
        closePanel();
        outsideDismissal_.start();
    });

    connect(panelModel_.get(), &MenuBarPanelModel::dismissRequested, this,
            &StatusBarPanelController::closePanel);
    connect(panelModel_.get(), &MenuBarPanelModel::openSettingsRequested, this, [this] {
        closePanel();
        emit openMainWindowRequested();
    });
    connect(panelModel_.get(), &MenuBarPanelModel::quitRequested, this,
            &StatusBarPanelController::quitRequested);

    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setToolTip(QStringLiteral("Brindlewave"));
    updateIcon();
    connect(tray_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    togglePanel();
                }
            });
    paletteWatcher_ = std::make_unique<PaletteWatcher>([this] { updateIcon(); });
    QCoreApplication::instance()->installEventFilter(paletteWatcher_.get());
    tray_->show();
    return true;
}

void StatusBarPanelController::updateIcon() {
    if (tray_ != nullptr) {
        tray_->setIcon(TrayIconImage::icon(iconColour()));
    }
}

QRect StatusBarPanelController::cardFrame() const {
    if (panel_ == nullptr) {
        return {};
    }
    const QSize card(qCeil(panel_->property("cardWidth").toReal()),
                     qCeil(panel_->property("cardHeight").toReal()));
    const QRect icon = tray_ != nullptr ? tray_->geometry() : QRect();
    const QPoint pointer = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(icon.isEmpty() ? pointer : icon.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    return CardFrame::below(icon, pointer, available, card);
}

void StatusBarPanelController::place(const QRect& card) {
    placedCardHeight_ = panel_->property("cardHeight").toReal();
    panel_->setGeometry(CardFrame::windowFrame(card));
}

void StatusBarPanelController::togglePanel() {
    if (isPanelVisible_) {
        closePanel();
        return;
    }
    if (outsideDismissal_.isValid() && outsideDismissal_.elapsed() < sameClickMilliseconds) {
        outsideDismissal_.invalidate();
        return;
    }
    openPanel();
}

void StatusBarPanelController::openPanel() {
    if (panel_ == nullptr || tray_ == nullptr) {
        return;
    }
    outsideDismissal_.invalidate();
    place(cardFrame());
    panel_->setOpacity(1);
    panel_->show();
    panel_->raise();
    panel_->requestActivate();
    isPanelVisible_ = true;
    removeDismissMonitor();
    installDismissMonitor();
}

void StatusBarPanelController::closePanel() {
    if (!isPanelVisible_) {
        return;
    }
    isPanelVisible_ = false;
    removeDismissMonitor();
    if (panel_ != nullptr && panel_->isVisible()) {
        panel_->hide();
    }
}

void StatusBarPanelController::syncPanelSize() {
    if (!isPanelVisible_ || panel_ == nullptr || tray_ == nullptr) {
        return;
    }
    const qreal height = panel_->property("cardHeight").toReal();
    if (std::abs(height - placedCardHeight_) > 0.5) {
        place(cardFrame());
    }
}

void StatusBarPanelController::installDismissMonitor() {
    if (dismissRoute_ != DismissRoute::pointerGrab) {
        return;
    }
    grabAttempts_ = 0;
    tryGrab();
}

void StatusBarPanelController::removeDismissMonitor() {
    if (isGrabbing_ && panel_ != nullptr) {
        panel_->setMouseGrabEnabled(false);
    }
    isGrabbing_ = false;
}

void StatusBarPanelController::tryGrab() {
    if (!isPanelVisible_ || isGrabbing_ || panel_ == nullptr || !panel_->isExposed()) {
        return; // the expose event tries again
    }
    isGrabbing_ = panel_->setMouseGrabEnabled(true);
    if (!isGrabbing_ && ++grabAttempts_ < grabRetries) {
        QTimer::singleShot(grabRetryMilliseconds, this, &StatusBarPanelController::tryGrab);
    }
}

bool StatusBarPanelController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != panel_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::Expose:
        // Handled after the window has seen it, so it counts as exposed.
        QTimer::singleShot(0, this, &StatusBarPanelController::tryGrab);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // With the grab, presses anywhere on the screen come here; those outside the window,
        // its transparent margins included, close the panel. One on the icon does too: the
        // grab keeps it from the icon.
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (isPanelVisible_ && !panel_->frameGeometry().contains(at)) {
            closePanel();
            const QRect icon = tray_ != nullptr ? tray_->geometry() : QRect();
            if (icon.adjusted(-iconSlack, -iconSlack, iconSlack, iconSlack).contains(at)) {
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
