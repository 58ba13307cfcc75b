// The floor the tray application is measured against: a bare Qt program that shows one tray
// icon and waits, as a tray utility that does nothing else would.
#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    // Named as the application is, so the bench finds both icons the same way.
    QApplication::setApplicationName(QStringLiteral("Brindlewave"));
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(2, 2, 28, 28));
    }
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.setToolTip(QStringLiteral("Brindlewave"));
    icon.show();
    return QApplication::exec();
}
