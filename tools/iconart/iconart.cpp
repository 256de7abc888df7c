// Draws the program's icon (a fax sheet coming out of a fax machine, in the
// blue of the tray icon) at the sizes of the hicolor icon theme:
//
//   faxdesk_iconart <folder>   writes <folder>/<n>x<n>/apps/faxdesk.png
//
// The PNGs are kept in packaging/icons/hicolor; run this after changing the art.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

const QColor kBlue(40, 70, 130);
const QColor kLightBlue(210, 222, 240);

QImage drawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0); // drawn on a 64 x 64 grid
    const double line = size <= 24 ? 3.0 : 2.0;

    // The sheet, its top edge still in the machine.
    p.setPen(QPen(kBlue, line, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(16, 6, 32, 38));
    p.setPen(QPen(kBlue, line, Qt::SolidLine, Qt::RoundCap));
    const int rows = size <= 24 ? 3 : 5;
    for (int i = 0; i < rows; ++i) {
        const double y = 14 + i * (size <= 24 ? 9.0 : 5.5);
        p.drawLine(QPointF(22, y), QPointF(i == rows - 1 ? 34 : 42, y));
    }

    // The machine: a rounded body across the lower half, with the slot.
    QPainterPath body;
    body.addRoundedRect(QRectF(5, 34, 54, 25), 6, 6);
    p.setPen(QPen(kBlue, line));
    p.setBrush(kLightBlue);
    p.drawPath(body);
    p.setBrush(kBlue);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(13, 38, 38, 4), 2, 2);
    if (size >= 32) { // keys
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QRectF(38 + i * 5.5, 48, 3.5, 3.5));
        p.drawRoundedRect(QRectF(12, 47, 18, 6), 1.5, 1.5);
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: faxdesk_iconart <folder>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1x%1/apps").arg(size);
        if (!root.mkpath(dir) ||
            !drawIcon(size).save(root.filePath(dir + QStringLiteral("/faxdesk.png")), "PNG")) {
            std::fprintf(stderr, "cannot write the %d pixel icon\n", size);
            return 1;
        }
    }
    return 0;
}
