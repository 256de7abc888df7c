// The pictures of the Send Fax dialog, drawn by the program (it ships no
// picture files for them): the side artwork, the default logo and the glyphs
// of the two preview buttons.

#include "sendfax.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QPixmap TfrmSendFax::sideArtwork() {
    QPixmap pm(104, 191);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 191);
    sky.setColorAt(0, QColor(38, 78, 140));
    sky.setColorAt(1, QColor(120, 165, 215));
    p.fillRect(pm.rect(), sky);
    // A sheet leaving the machine, with a few lines of text on it.
    p.save();
    p.translate(52, 58);
    p.rotate(-8);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawRect(-30, -44, 60, 78);
    p.setPen(QPen(QColor(150, 150, 150), 2));
    for (int y = -34; y <= 18; y += 8)
        p.drawLine(-22, y, y < 10 ? 22 : 6, y);
    p.restore();
    // The machine.
    QPainterPath body;
    body.addRoundedRect(QRectF(10, 96, 84, 52), 8, 8);
    p.setPen(QPen(QColor(30, 30, 40), 1.5));
    p.setBrush(QColor(225, 228, 235));
    p.drawPath(body);
    p.setBrush(QColor(60, 60, 70));
    p.drawRect(QRectF(22, 100, 60, 5)); // paper slot
    p.setBrush(QColor(160, 200, 160));
    p.drawRect(QRectF(18, 114, 34, 12)); // display
    p.setBrush(QColor(90, 100, 120));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.drawEllipse(QPointF(62 + c * 9, 116 + r * 9), 3, 3);
    // A signal leaving to the right.
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i)
        p.drawArc(QRectF(34 - i * 10, 160 - i * 6, 36 + i * 20, 24 + i * 12), 30 * 16, 120 * 16);
    return pm;
}

QPixmap TfrmSendFax::defaultLogo() {
    QPixmap pm(132, 47);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(38, 78, 140));
    p.drawRoundedRect(QRectF(4, 6, 34, 34), 6, 6);
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(QPointF(12, 16), QPointF(30, 16));
    p.drawLine(QPointF(21, 16), QPointF(21, 33));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(17);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(38, 78, 140));
    p.drawText(QRect(44, 0, 88, 47), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Telvanta"));
    return pm;
}

QPixmap TfrmSendFax::previewGlyph() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 0.5, 10, 13)); // page
    p.setPen(QPen(QColor(160, 160, 160), 1));
    for (int y = 3; y <= 9; y += 2)
        p.drawLine(QPointF(3.5, y + 0.5), QPointF(9.5, y + 0.5));
    p.setPen(QPen(QColor(20, 60, 130), 1.6)); // magnifier
    p.setBrush(QColor(200, 225, 255, 200));
    p.drawEllipse(QPointF(9.5, 9.5), 3.5, 3.5);
    p.setPen(QPen(QColor(20, 60, 130), 2.2));
    p.drawLine(QPointF(12, 12), QPointF(15, 15));
    return pm;
}

QPixmap TfrmSendFax::pagesGlyph() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Two sheets, one behind the other, with lines of print on the front one.
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.setBrush(QColor(225, 225, 225));
    p.drawRect(QRectF(4.5, 0.5, 10, 12));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 3.5, 10, 12));
    p.setPen(QPen(QColor(20, 20, 20), 1));
    for (int y = 6; y <= 12; y += 2)
        p.drawLine(QPointF(3.5, y + 0.5), QPointF(9.5, y + 0.5));
    return pm;
}
