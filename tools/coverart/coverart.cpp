// Draws the installation artwork of the cover pages: the three page templates
// dib/General.bmp, dib/Urgent.bmp, dib/Conf.bmp (1728 x 2150, one bit per
// pixel), the preview dib/donot.bmp, and the layout files ini/<name>.ini whose
// positions sit inside the boxes of the templates. Both come from the one table
// below, so boxes and positions cannot drift apart.
//
//   faxdesk_coverart <data folder>
//
// The committed files in data/ are this program's output.

#include "bmpimage.h"
#include "coverrender.h"
#include "errors.h"
#include "textfile.h"

#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr int kWidth = kCoverPageWidth;
constexpr int kHeight = kCoverPageHeight;
constexpr int kMargin = 96;
// The width between the two margins: 1728 - 2 * 96 = 1536.
constexpr int kContent = kWidth - 2 * kMargin; // 1536
constexpr int kGap = 24;
constexpr int kColumn = (kContent - kGap) / 2; // 756
// Left edge of the right column: 96 + 756 + 24 = 876. That column ends at 876 + 756 = 1632, which
// is the right margin.
constexpr int kRight = kMargin + kColumn + kGap;
constexpr int kRow = 96;
// A row of 96 pixels plus a gap of 16 before the next one.
constexpr int kRowStep = 112;
// Where a value starts inside its box.
constexpr QPoint kValueOffset(18, 46);

enum class Kind { General, Urgent, Conf };

// One labelled frame. The template shows the label and the frame; the layout file gets the
// position of the value under the key in item.
struct Box {
    const char* label;
    QRect rect;
    const char* item; // layout key of the value drawn in the box (nullptr: none)
};

// Geometry shared by drawTemplate and layoutFile. Both get it from layoutFor, so a change there
// moves the printed box and the value position together.
struct Layout {
    QList<Box> boxes;
    QRect notes;     // notes area
    QPoint bodyText; // first note line
    QPoint companyLine;
    int footerRule;
};

// Computes the positions from the constants above. The kind changes just the bottom of the notes
// area; the other boxes sit at the same place on the three pages.
Layout layoutFor(Kind kind) {
    Layout l;
    const int row1 = 380;
    // Three boxes and two gaps fill the content width: (1536 - 48) / 3 = 496. They start at x =
    // 96, 616 and 1136, and the last ends at 1632.
    const int third = (kContent - 2 * kGap) / 3; // 496
    l.boxes = {
        {"DATE", QRect(kMargin, row1, third, kRow), "Date"},
        {"TIME", QRect(kMargin + third + kGap, row1, third, kRow), "Time"},
        {"PAGES (INCLUDING THIS ONE)", QRect(kMargin + 2 * (third + kGap), row1, third, kRow),
         "NrOfPages"},
    };
    const int row2 = 540;
    // The order counts: after the three boxes above, REMARKS has index 9, which drawTemplate uses
    // directly. REMARKS is two rows high, from 764 to 972, so its bottom lines up with that of
    // E-MAIL (876 + 96).
    l.boxes += {
        {"TO", QRect(kMargin, row2, kColumn, kRow), "To"},
        {"FAX NUMBER", QRect(kMargin, row2 + kRowStep, kColumn, kRow), "ToFax"},
        {"FROM", QRect(kRight, row2, kColumn, kRow), "From"},
        {"FAX NUMBER", QRect(kRight, row2 + kRowStep, kColumn, kRow), "FromFax"},
        {"COMPANY", QRect(kRight, row2 + 2 * kRowStep, kColumn, kRow), "Company"},
        {"E-MAIL", QRect(kRight, row2 + 3 * kRowStep, kColumn, kRow), "FromEmail"},
        {"REMARKS", QRect(kMargin, row2 + 2 * kRowStep, kColumn, kRow + kRowStep), nullptr},
        {"SUBJECT", QRect(kMargin, row2 + 4 * kRowStep + 8, kContent, kRow), "Subject"},
    };
    const int notesTop = row2 + 5 * kRowStep + 40; // 1140
    // The confidential page ends its notes earlier because drawFooter puts a notice box at y =
    // 1820 there. The other pages use the space down to 1950, 40 pixels above the footer rule.
    const int notesBottom = kind == Kind::Conf ? 1790 : 1950;
    l.notes = QRect(kMargin, notesTop, kContent, notesBottom - notesTop);
    l.bodyText = QPoint(kMargin + 18, notesTop + 56);
    l.footerRule = 1990;
    l.companyLine = QPoint(kMargin, l.footerRule + 22);
    return l;
}

// Glyphs are drawn without grey edge pixels, since the page ends up with one bit per pixel and a
// threshold would make such edges ragged. Sizes are in pixels, so they do not depend on a screen
// resolution.
QFont face(int pixels, bool bold, const char* family = "DejaVu Sans") {
    QFont font(resolveCoverFace(QString::fromLatin1(family)));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

void drawText(QPainter& p, const QFont& font, QPoint topLeft, const QString& text,
              const QColor& color = Qt::black) {
    p.setFont(font);
    p.setPen(color);
    // QPainter places text by its baseline. Adding the ascent lets callers give the top of the
    // character cell, the same convention the layout files use.
    p.drawText(topLeft + QPoint(0, QFontMetrics(font).ascent()), text);
}

void drawBox(QPainter& p, const Box& box) {
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    // Keeps the 3 pixel pen inside the rectangle. For the DATE box, x from 96 to 591, the outline
    // runs from 97 to 590, and the pen adds one pixel on each side, so it covers exactly 96 to
    // 591.
    p.drawRect(box.rect.adjusted(1, 1, -2, -2));
    drawText(p, face(19, true), box.rect.topLeft() + QPoint(18, 11),
             QString::fromLatin1(box.label));
}

void drawCheck(QPainter& p, QPoint at, const QString& label, bool ticked) {
    const QRect square(at, QSize(26, 26));
    p.setPen(QPen(Qt::black, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRect(square);
    // The tick is a cross of two diagonals, held 5 pixels away from the corners of the square.
    if (ticked) {
        p.setPen(QPen(Qt::black, 5));
        p.drawLine(square.topLeft() + QPoint(5, 5), square.bottomRight() - QPoint(5, 5));
        p.drawLine(square.bottomLeft() + QPoint(5, -5), square.topRight() + QPoint(-5, 5));
    }
    drawText(p, face(21, false), at + QPoint(42, 0), label);
}

// Draws the part above the first row of boxes, so whatever is added here has to end before y =
// 380. The lowest mark now is the thin second rule of the confidential page, at 316 to 318.
void drawHeader(QPainter& p, Kind kind) {
    const QFont small = face(24, false);
    switch (kind) {
    case Kind::General:
        drawText(p, face(176, true), QPoint(kMargin - 8, 70), QStringLiteral("FAX"));
        drawText(p, face(30, true), QPoint(760, 150), QStringLiteral("FACSIMILE TRANSMITTAL"));
        drawText(p, small, QPoint(760, 200), QStringLiteral("Cover sheet"));
        p.fillRect(QRect(kMargin, 300, kContent, 10), Qt::black);
        break;
    case Kind::Urgent:
        // The black band has to be painted before the white text that lies on it.
        p.fillRect(QRect(kMargin, 60, kContent, 230), Qt::black);
        drawText(p, face(150, true), QPoint(kMargin + 40, 90), QStringLiteral("URGENT"), Qt::white);
        drawText(p, face(46, true), QPoint(1240, 120), QStringLiteral("FAX"), Qt::white);
        drawText(p, face(26, false), QPoint(1240, 190), QStringLiteral("Please deliver"),
                 Qt::white);
        drawText(p, face(26, false), QPoint(1240, 226), QStringLiteral("immediately"), Qt::white);
        p.fillRect(QRect(kMargin, 306, kContent, 4), Qt::black);
        break;
    case Kind::Conf:
        drawText(p, face(120, true, "DejaVu Serif"), QPoint(kMargin - 4, 90),
                 QStringLiteral("CONFIDENTIAL"));
        drawText(p, face(30, true), QPoint(kMargin, 250), QStringLiteral("FAX TRANSMISSION"));
        p.fillRect(QRect(kMargin, 296, kContent, 10), Qt::black);
        p.fillRect(QRect(kMargin, 316, kContent, 3), Qt::black);
        break;
    }
}

void drawNotes(QPainter& p, const Layout& l) {
    drawBox(p, {"NOTES", l.notes, nullptr});
    // A dotted rule under every note line.
    p.setPen(Qt::NoPen);
    // With no pen, a 1 x 1 rectangle fills a single pixel; an outline pen would make the dots
    // larger. They stand 8 pixels apart.
    p.setBrush(Qt::black);
    // The first rule lies 37 pixels below the top of the first note line, at 1196 + 37 = 1233. The
    // later ones follow at the note line step, and the loop stops short of the bottom frame.
    for (int y = l.bodyText.y() + 37; y < l.notes.bottom() - 20; y += kCoverNoteLineStep) {
        for (int x = l.notes.left() + 18; x < l.notes.right() - 18; x += 8)
            p.drawRect(x, y, 1, 1);
    }
}

void drawFooter(QPainter& p, const Layout& l, Kind kind) {
    if (kind == Kind::Conf) {
        // The notice takes y = 1820 to 1959, between the end of the notes at 1790 and the footer
        // rule at 1990. Its three text lines are 28 pixels apart.
        const QRect notice(kMargin, 1820, kContent, 140);
        p.setPen(QPen(Qt::black, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRect(notice.adjusted(1, 1, -2, -2));
        const QFont bold = face(20, true);
        const QFont text = face(19, false);
        drawText(p, bold, notice.topLeft() + QPoint(18, 14),
                 QStringLiteral("CONFIDENTIALITY NOTICE"));
        drawText(
            p, text, notice.topLeft() + QPoint(18, 48),
            QStringLiteral("This facsimile contains confidential information intended only for "
                           "the person named above."));
        drawText(
            p, text, notice.topLeft() + QPoint(18, 76),
            QStringLiteral("If you are not that person, you must not read, copy or pass it on. "
                           "Please tell the sender"));
        drawText(p, text, notice.topLeft() + QPoint(18, 104),
                 QStringLiteral("at once and destroy every copy you received."));
    }
    p.fillRect(QRect(kMargin, l.footerRule, kContent, 4), Qt::black);
    const QFont small = face(18, false);
    const QString missing =
        QStringLiteral("If any page is missing or unreadable, please call the sender.");
    // Measured with the font it is drawn in, so the sentence ends at the right margin. The left
    // part of the same strip is where the company line goes, at y = 2012.
    const int width = QFontMetrics(small).horizontalAdvance(missing);
    drawText(p, small, QPoint(kMargin + kContent - width, l.footerRule + 24), missing);
}

// Paints in 32-bit colour and reduces to one bit at the end. The inner block destroys the painter
// first, so drawing is finished before the image is converted.
QImage drawTemplate(Kind kind) {
    const Layout l = layoutFor(kind);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        drawHeader(p, kind);
        for (const Box& box : l.boxes)
            drawBox(p, box);
        // The remarks box: tick boxes, the kind's own one ticked.
        const QRect remarks = l.boxes[9].rect;
        const QPoint origin = remarks.topLeft() + QPoint(18, 54);
        drawCheck(p, origin, QStringLiteral("Urgent"), kind == Kind::Urgent);
        drawCheck(p, origin + QPoint(0, 50), QStringLiteral("For review"), false);
        drawCheck(p, origin + QPoint(0, 100), QStringLiteral("Please comment"), false);
        drawCheck(p, origin + QPoint(370, 0), QStringLiteral("Confidential"), kind == Kind::Conf);
        drawCheck(p, origin + QPoint(370, 50), QStringLiteral("Please reply"), false);
        drawCheck(p, origin + QPoint(370, 100), QStringLiteral("For your records"), false);
        drawNotes(p, l);
        drawFooter(p, l, kind);
    }
    // A plain threshold turns each pixel black or white by its own value. The error-diffusing
    // default could scatter dots around shapes.
    QImage mono = image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    // From dots per inch to dots per metre: 204 / 0.0254 is about 8031.5 and 196 / 0.0254 about
    // 7716.5, both rounded up.
    mono.setDotsPerMeterX(8032); // 204 x 196 dots per inch, the fax fine resolution
    mono.setDotsPerMeterY(7717);
    return mono;
}

QImage drawDoNotPreview() {
    QImage image(344, 340, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        // A page outline with a folded corner.
        const QRect page(92, 40, 160, 200);
        p.setPen(QPen(Qt::black, 4));
        // One unbroken line: from the fold leftwards round the page to the right edge below the
        // fold, up the diagonal of the cut corner, then down and right along the two inner edges
        // of the flap.
        p.drawPolyline(QPolygon(
            {QPoint(page.right() - 36, page.top()), page.topLeft(), page.bottomLeft(),
             page.bottomRight(), QPoint(page.right(), page.top() + 36),
             QPoint(page.right() - 36, page.top()), QPoint(page.right() - 36, page.top() + 36),
             QPoint(page.right(), page.top() + 36)}));
        for (int y = page.top() + 60; y < page.bottom() - 20; y += 24)
            p.drawLine(page.left() + 24, y, page.right() - 24, y);
        // The "no" sign over it.
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(Qt::black, 14));
        // The circle is centred on the page outline and 200 pixels wide, so it reaches beyond the
        // page on the left and right.
        const QRect ring(page.center() - QPoint(100, 100), QSize(200, 200));
        p.drawEllipse(ring);
        // An inset of 30 puts the ends of the bar on the circle: at 45 degrees a circle of radius
        // 100 lies 100 - 70.7, about 29 pixels, in from the corner of its square.
        p.drawLine(ring.topLeft() + QPoint(30, 30), ring.bottomRight() - QPoint(30, 30));
        const QFont font = face(30, true);
        const QString text = QStringLiteral("NO COVER PAGE");
        drawText(p, font, QPoint((344 - QFontMetrics(font).horizontalAdvance(text)) / 2, 286),
                 text);
    }
    return image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
}

// Writes the value positions for the same geometry that drawTemplate paints. The DATE box at (96,
// 380) with the value offset (18, 46) gives "Date=114,426".
QStringList layoutFile(Kind kind) {
    const Layout l = layoutFor(kind);
    const char* bodyFace = kind == Kind::Conf ? "DejaVu Serif" : "DejaVu Sans";
    QStringList lines;
    lines << QStringLiteral("; Cover page layout: where each text goes (x,y of the top-left of its")
          << QStringLiteral("; character cell, in pixels of the 1728 x 2150 page) and its font.")
          << QStringLiteral(
                 "; Drawn by tools/coverart together with the matching template picture.")
          << QStringLiteral("[Coord]");
    for (const Box& box : l.boxes) {
        // REMARKS has no value to place; its content is the tick boxes already painted in the
        // template.
        if (!box.item)
            continue;
        const QPoint at = box.rect.topLeft() + kValueOffset;
        lines << QStringLiteral("%1=%2,%3")
                     .arg(QString::fromLatin1(box.item))
                     .arg(at.x())
                     .arg(at.y());
    }
    // These two positions are not boxes with an offset but points set in layoutFor, here 114,1196
    // and 96,2012. The body font is the one setting here that depends on the kind.
    lines << QStringLiteral("BodyText=%1,%2").arg(l.bodyText.x()).arg(l.bodyText.y())
          << QStringLiteral("CompanyLine=%1,%2").arg(l.companyLine.x()).arg(l.companyLine.y())
          << QString() << QStringLiteral("[FieldsFont]") << QStringLiteral("Name=DejaVu Sans")
          << QStringLiteral("Size=20") << QString() << QStringLiteral("[BodyFont]")
          << QStringLiteral("Name=%1").arg(QString::fromLatin1(bodyFace))
          << QStringLiteral("Size=20") << QString() << QStringLiteral("[CompanyLineFont]")
          << QStringLiteral("Name=DejaVu Sans") << QStringLiteral("Size=14");
    return lines;
}

// Reports a failed write and returns false instead of letting the error out, so main can still
// produce the remaining files.
bool save(const QImage& image, const QString& path) {
    try {
        saveBmp(image, path);
        return true;
    } catch (const AppError& e) {
        std::fprintf(stderr, "Cannot write %s: %s\n", qPrintable(path), qPrintable(e.message()));
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is built, so this has to come
    // first. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: faxdesk_coverart <data folder>\n");
        return 2;
    }
    const QDir data(QString::fromLocal8Bit(argv[1]));
    data.mkpath(QStringLiteral("dib"));
    data.mkpath(QStringLiteral("ini"));
    // Comes before the first drawing, because the text is both measured and painted with the cover
    // fonts.
    ensureCoverFonts();

    const struct {
        Kind kind;
        const char* name;
    } kinds[] = {{Kind::General, "General"}, {Kind::Urgent, "Urgent"}, {Kind::Conf, "Conf"}};
    bool ok = save(drawDoNotPreview(), data.filePath(QStringLiteral("dib/donot.bmp")));
    for (const auto& k : kinds) {
        const QString name = QString::fromLatin1(k.name);
        // save stands to the left of && so that it runs even when an earlier file failed; ok then
        // stays false to the end.
        ok =
            save(drawTemplate(k.kind), data.filePath(QStringLiteral("dib/%1.bmp").arg(name))) && ok;
        try {
            writeTextFile(data.filePath(QStringLiteral("ini/%1.ini").arg(name)),
                          layoutFile(k.kind));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
