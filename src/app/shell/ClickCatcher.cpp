/*
 * Each cover() call moves, reshapes and raises the same window, which paints itself clear and
 * turns the presses it receives into pressed().
 */
#include "ClickCatcher.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QSurfaceFormat>

namespace brindlewave {

ClickCatcher::ClickCatcher() {
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
             Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
    // Alpha has to be requested before the first show() creates the native window.
    QSurfaceFormat format = this->format();
    format.setAlphaBufferSize(8);
    setFormat(format);
    setTitle(QStringLiteral("Brindlewave Click Catcher"));
}

void ClickCatcher::cover(const QRect& screen, const QRect& hole) {
    // The mask uses window coordinates: with the screen at (1920, 0), a hole at (2000, 30) is cut
    // at (80, 30).
    setGeometry(screen);
    // The window's shape leaves the hole out: presses there go to the window below.
    setMask(QRegion(QRect(QPoint(), screen.size())).subtracted(hole.translated(-screen.topLeft())));
    if (!isVisible()) {
        show();
    }
    raise();
}

void ClickCatcher::uncover() {
    if (isVisible()) {
        hide();
    }
}

void ClickCatcher::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // Source replaces the pixels; blending a transparent colour over them would change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(), size()), Qt::transparent);
}

void ClickCatcher::mousePressEvent(QMouseEvent* event) {
    event->accept();
    emit pressed();
}

} // namespace brindlewave
