#include "TrayIconImage.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QString>
#include <algorithm>
#include <array>

namespace brindlewave {
namespace {

void drawGlyphAndRing(QPainter& painter, int size, qreal inset, const QColor& colour) {
    const qreal ring = std::max<qreal>(1.0, size / 14.0);
    const qreal edge = inset + ring / 2;
    painter.setPen(QPen(colour, ring));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(edge, edge, size - 2 * edge, size - 2 * edge));

    QFont font(QString::fromLatin1(TrayIconImage::symbolFamily));
    font.setPixelSize(std::max(1, static_cast<int>((size - 2 * inset) * 0.62)));
    font.setStyleStrategy(QFont::PreferAntialias);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter,
                     QString(QChar(static_cast<ushort>(TrayIconImage::commandGlyph))));
}

// Dark enough to keep 3:1 against any bar from mid-tones up; the white rim and glyph cover the
// darker bars.
QColor badgeColour(TrayIconImage::State state) {
    switch (state) {
    case TrayIconImage::State::paused:
        return {0x24, 0x26, 0x2b};
    case TrayIconImage::State::needsAccess:
        return {0x4a, 0x1a, 0x00};
    case TrayIconImage::State::active:
        break;
    }
    return {0x1a, 0x22, 0x5a};
}

// The drawings of the symbolic forms on a 16 unit grid, one path each, filled: hosts recolour
// fills, not strokes.
constexpr const char* ringPath = "M1,8 A7,7 0 1,1 15,8 A7,7 0 1,1 1,8 Z "
                                 "M2.4,8 A5.6,5.6 0 1,0 13.6,8 A5.6,5.6 0 1,0 2.4,8 Z";
constexpr const char* commandPath =
    "M6.4,6.4 H9.6 V9.6 H6.4 Z M7.3,7.3 V8.7 H8.7 V7.3 Z "
    "M4.1,5.25 A1.15,1.15 0 1,1 6.4,5.25 A1.15,1.15 0 1,1 4.1,5.25 Z "
    "M4.8,5.25 A0.45,0.45 0 1,0 5.7,5.25 A0.45,0.45 0 1,0 4.8,5.25 Z "
    "M9.6,5.25 A1.15,1.15 0 1,1 11.9,5.25 A1.15,1.15 0 1,1 9.6,5.25 Z "
    "M10.3,5.25 A0.45,0.45 0 1,0 11.2,5.25 A0.45,0.45 0 1,0 10.3,5.25 Z "
    "M4.1,10.75 A1.15,1.15 0 1,1 6.4,10.75 A1.15,1.15 0 1,1 4.1,10.75 Z "
    "M4.8,10.75 A0.45,0.45 0 1,0 5.7,10.75 A0.45,0.45 0 1,0 4.8,10.75 Z "
    "M9.6,10.75 A1.15,1.15 0 1,1 11.9,10.75 A1.15,1.15 0 1,1 9.6,10.75 Z "
    "M10.3,10.75 A0.45,0.45 0 1,0 11.2,10.75 A0.45,0.45 0 1,0 10.3,10.75 Z";
constexpr const char* slashPath = "M2.6,12.4 L12.4,2.6 L13.4,3.6 L3.6,13.4 Z";
constexpr const char* dotPath = "M10.5,3.5 A2.5,2.5 0 1,1 15.5,3.5 A2.5,2.5 0 1,1 10.5,3.5 Z";

} // namespace

QImage TrayIconImage::draw(int size, const QColor& colour) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawGlyphAndRing(painter, size, size * 0.06, colour);
    return image;
}

QImage TrayIconImage::drawBadge(int size, State state) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A white rim a sixth of the radius wide around a dark disc with the white glyph: on any bar
    // a good share of the icon, the rim and glyph or the disc, keeps 3:1 against it.
    const qreal margin = size * 0.02;
    const qreal rim = std::max<qreal>(1.5, size / 9.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(margin, margin, size - 2 * margin, size - 2 * margin));
    const QColor disc = badgeColour(state);
    painter.setBrush(disc);
    const qreal inner = margin + rim;
    painter.drawEllipse(QRectF(inner, inner, size - 2 * inner, size - 2 * inner));

    QFont font(QString::fromLatin1(symbolFamily));
    font.setPixelSize(std::max(1, static_cast<int>((size - 2 * inner) * 0.72)));
    font.setStyleStrategy(QFont::PreferAntialias);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter,
                     QString(QChar(static_cast<ushort>(commandGlyph))));
    if (state == State::paused) {
        // A white bar across with the disc's colour along its sides, so it reads over the glyph.
        const qreal width = std::max<qreal>(1.5, size / 10.0);
        const QPointF from(size * 0.3, size * 0.7);
        const QPointF to(size * 0.7, size * 0.3);
        painter.setPen(QPen(disc, width * 2.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(from, to);
        painter.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(from, to);
    }
    return image;
}

QIcon TrayIconImage::badgeIcon(State state) {
    QIcon icon;
    constexpr std::array sizes{16, 22, 24, 32, 48, 64};
    for (const int size : sizes) {
        icon.addPixmap(QPixmap::fromImage(drawBadge(size, state)));
    }
    return icon;
}

QString TrayIconImage::symbolicName(State state) {
    switch (state) {
    case State::paused:
        return QStringLiteral("org.brindlewave.Brindlewave-paused-symbolic");
    case State::needsAccess:
        return QStringLiteral("org.brindlewave.Brindlewave-attention-symbolic");
    case State::active:
        break;
    }
    return QStringLiteral("org.brindlewave.Brindlewave-symbolic");
}

QByteArray TrayIconImage::symbolicSvg(State state) {
    // Mid grey for hosts that show the file as it is: at least 3:1 on black and on white.
    QByteArray svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
<style id="current-color-scheme" type="text/css">.ColorScheme-Text { color:#808080; }</style>
)";
    const auto path = [&svg](const char* data) {
        svg += R"(<path class="ColorScheme-Text" fill="currentColor" fill-rule="evenodd" d=")";
        svg += data;
        svg += "\"/>\n";
    };
    path(ringPath);
    path(commandPath);
    if (state == State::paused) {
        path(slashPath);
    } else if (state == State::needsAccess) {
        path(dotPath);
    }
    svg += "</svg>\n";
    return svg;
}

} // namespace brindlewave
