#pragma once

#include <QRasterWindow>
#include <QRect>

namespace brindlewave {

// A transparent window over a whole screen but for a hole, above every window the window manager
// manages, that reports a press anywhere outside the hole. Under Xwayland it is how the panel
// hears clicks on the compositor's own bars and desktop, which reach no X11 window and take no
// focus, while the panel itself stays a managed window that gets the keyboard.
class ClickCatcher : public QRasterWindow {
    Q_OBJECT

public:
    ClickCatcher();

    // Shows the catcher over `screen`, open where `hole` is.
    void cover(const QRect& screen, const QRect& hole);
    void uncover();

signals:
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace brindlewave
