/*
 * Paints a one-colour glyph inside a ring and gathers six sizes of it into one icon. The measures
 * derive from the requested size, so each picture is drawn afresh rather than scaled from another.
 */
#include "TrayIconImage.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QString>
#include <array>

namespace brindlewave {

QImage TrayIconImage::draw(int size, const QColor& colour) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const qreal ring = std::max<qreal>(1.0, size / 14.0);
    // Half the pen width lies outside the ellipse, so adding it leaves a clear margin of 6% of the
    // size. At 16 the ring is about 1.14 wide and the inset about 1.53.
    const qreal inset = ring / 2 + size * 0.06;
    painter.setPen(QPen(colour, ring));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(inset, inset, size - 2 * inset, size - 2 * inset));

    QFont font(QString::fromLatin1(symbolFamily));
    // Truncated to whole pixels, 16 giving 8; Qt rejects a pixel size of 0.
    font.setPixelSize(std::max(1, static_cast<int>(size * 0.56)));
    font.setStyleStrategy(QFont::PreferAntialias);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter,
                     QString(QChar(static_cast<ushort>(commandGlyph))));
    return image;
}

QIcon TrayIconImage::icon(const QColor& colour) {
    QIcon icon;
    constexpr std::array sizes{16, 22, 24, 32, 48, 64};
    for (const int size : sizes) {
        icon.addPixmap(QPixmap::fromImage(draw(size, colour)));
    }
    return icon;
}

} // namespace brindlewave
