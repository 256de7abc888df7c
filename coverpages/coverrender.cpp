/*
 * Draws a fax's cover page: the template picture of the chosen kind goes onto a white page, then
 * the fields, the note and the company line are painted over it at the positions and in the fonts
 * of that kind's layout file. RenderCoverPage runs these steps, while CoverPainter places each
 * text and records its box when the caller wants that. One QFont is carried through the three
 * groups, so a section without a font name keeps the face of the group before it.
 */
#include "coverrender.h"

#include "clock.h"
#include "errors.h"
#include "inilang.h"
#include "logging.h"
#include "roots.h"
#include "settings.h"

#include <QBuffer>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QPainter>

namespace {

// Where the set-up script installs the DejaVu faces on Debian.
constexpr const char* kSystemDejaVuFolder = "/usr/share/fonts/truetype/dejavu";

void registerFontFolder(const QString& folder) {
    const QDir dir(folder);
    const QStringList files =
        dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        // A negative id means that Qt could not load the file; it is logged and the remaining
        // fonts are still registered.
        if (QFontDatabase::addApplicationFont(dir.filePath(file)) < 0)
            qCWarning(lcCover) << "Cannot load font file" << dir.filePath(file);
    }
}

int pixelHeightOfPoints(int points) {
    // points at 96 pixels per inch, rounded to the nearest pixel (halves away from 0)
    const int scaled = points * 96;
    // Adding half the divisor rounds to nearest, and the sign is taken off first because integer
    // division cuts towards zero. 10 points give (960 + 36) / 72 = 13 pixels, and -10 gives -13.
    return scaled >= 0 ? (scaled + 36) / 72 : -((-scaled + 36) / 72);
}

QFont defaultCoverFont() {
    QFont font(resolveCoverFace(QString::fromLatin1(kCoverDefaultFace)));
    font.setPixelSize(kCoverDefaultPixelHeight);
    return font;
}

// The current time without the zone name some long formats carry: the page
// shows the wall-clock time of the sender.
QString longTimeText(const QLocale& locale, const QTime& time) {
    QString format = locale.timeFormat(QLocale::LongFormat);
    // "HH:mm:ss t" becomes "HH:mm:ss "; simplified() then drops the space left behind.
    format.remove(QLatin1Char('t'));
    return locale.toString(time, format.simplified());
}

class CoverPainter {
public:
    CoverPainter(QImage& page, bool monochrome, std::vector<CoverTextPlacement>* placements)
        : m_painter(&page), m_monochrome(monochrome), m_placements(placements) {
        m_painter.setPen(Qt::black);
    }

    void draw(const QString& item, QPoint at, const QString& text, const QFont& font) {
        // An empty text also leaves the template beneath it unpainted and adds no placement.
        if (text.isEmpty())
            return;
        QFont drawn = font;
        // A one-bit page gets hinted, unsmoothed glyphs: grey edges would only
        // be thresholded away. Hinting is fixed so the machine's font settings
        // cannot change the result.
        drawn.setHintingPreference(QFont::PreferFullHinting);
        if (m_monochrome)
            drawn.setStyleStrategy(QFont::NoAntialias);
        // Measured with the very font and device used for drawing, so that the box fits the
        // glyphs.
        const QFontMetrics metrics(drawn, m_painter.device());
        const QRect box(at, QSize(metrics.horizontalAdvance(text), metrics.height()));
        // The white box wipes out whatever the template shows under the text. The given point is
        // its top-left corner, but drawText expects the baseline, hence the ascent added below.
        m_painter.fillRect(box, Qt::white);
        m_painter.setFont(drawn);
        m_painter.drawText(QPoint(at.x(), at.y() + metrics.ascent()), text);
        if (m_placements)
            m_placements->push_back({item, box, text, drawn});
    }

private:
    QPainter m_painter;
    bool m_monochrome;
    // Not owned, and null when the caller does not want the placements.
    std::vector<CoverTextPlacement>* m_placements;
};

} // namespace

QString coverTemplateName(int kind) {
    switch (kind) {
    case 2:
        return QStringLiteral("Urgent");
    case 3:
        return QStringLiteral("Conf");
    // Kind 1 and any value that is no cover kind, 0 included, end up here.
    default:
        return QStringLiteral("General");
    }
}

QString coverTemplatePath(int kind) {
    return ProgramFolder() + QStringLiteral("dib/") + coverTemplateName(kind) +
           QStringLiteral(".bmp");
}

QString coverLayoutPath(int kind) {
    return ProgramFolder() + QStringLiteral("ini/") + coverTemplateName(kind) +
           QStringLiteral(".ini");
}

QPoint parseCoverPosition(const QString& value) {
    const auto toInt = [](const QString& part) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok, 10);
        return ok ? v : 0;
    };
    const qsizetype comma = value.indexOf(QLatin1Char(','));
    // A value without a comma is taken as y alone: "45" gives (0, 45) and "120, 45" gives (120,
    // 45). A part that is not a whole number counts as 0, so "a,5" gives (0, 5).
    if (comma < 0)
        return QPoint(0, toInt(value));
    return QPoint(toInt(value.left(comma)), toInt(value.mid(comma + 1)));
}

QPoint ReadCoverPosition(const QString& layoutFile, const QString& item) {
    return parseCoverPosition(IniReadString(layoutFile, QStringLiteral("Coord"), item));
}

// Changes the caller's font in place: a missing name keeps the present family, but a size that is
// not positive resets the height to the default. Weight is not touched, so the caller sets bold
// itself.
void ReadCoverFont(QFont& font, const QString& layoutFile, const QString& section) {
    const QString name = IniReadString(layoutFile, section, QStringLiteral("Name"));
    if (!name.isEmpty())
        font.setFamily(resolveCoverFace(name));
    const int size = IniReadInteger(layoutFile, section, QStringLiteral("Size"));
    const int pixels = pixelHeightOfPoints(size);
    font.setPixelSize(pixels > 0 ? pixels : kCoverDefaultPixelHeight);
}

void ensureCoverFonts() {
    // The initialiser of a static local runs once, even with several threads, so repeated face
    // lookups do not register the fonts again.
    static const bool registered = [] {
        registerFontFolder(QString::fromLatin1(kSystemDejaVuFolder));
        // Faces shipped beside the program take part as well.
        registerFontFolder(ProgramFolder() + QStringLiteral("fonts"));
        return true;
    }();
    (void)registered;
}

QString resolveCoverFace(const QString& name) {
    ensureCoverFonts();
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families) {
        // Returns the family as Qt spells it, so " dejavu sans " finds "DejaVu Sans". When nothing
        // matches, the default face is returned without checking that it is installed.
        if (family.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return family;
    }
    if (name.compare(QLatin1String(kCoverDefaultFace), Qt::CaseInsensitive) != 0)
        qCDebug(lcCover) << "Font" << name << "is not available; using" << kCoverDefaultFace;
    return QString::fromLatin1(kCoverDefaultFace);
}

QImage RenderCoverPage(int kind, const CoverPageData& data,
                       std::vector<CoverTextPlacement>* placements) {
    const QString templatePath = coverTemplatePath(kind);
    const QString layout = coverLayoutPath(kind);

    QImageReader reader(templatePath);
    const QImage picture = reader.read();
    if (picture.isNull())
        throw AppError(TranslatedMessage(Msg::CannotOpenFile)
                           .arg(QDir::toNativeSeparators(templatePath), reader.errorString()),
                       "EFOpenError");
    const bool monochrome = picture.depth() == 1;

    // Work in 32 bits (the painter cannot draw on indexed images), then give the
    // page back in the template's format.
    QImage page(kCoverPageWidth, kCoverPageHeight, QImage::Format_RGB32);
    // White remains wherever the template is smaller than the page; a larger one is cut off at the
    // right and bottom.
    page.fill(Qt::white);
    page.setDotsPerMeterX(picture.dotsPerMeterX());
    page.setDotsPerMeterY(picture.dotsPerMeterY());
    {
        // The block ends this painter before CoverPainter opens its own, since an image can have
        // one active painter at a time.
        QPainter templatePainter(&page);
        templatePainter.drawImage(0, 0, picture);
    }

    const QLocale locale;
    CoverPainter painter(page, monochrome, placements);
    QFont font = defaultCoverFont();

    ReadCoverFont(font, layout, QStringLiteral("FieldsFont"));
    font.setBold(true);
    const auto field = [&](const char* item, const QString& text) {
        const QString key = QString::fromLatin1(item);
        painter.draw(key, ReadCoverPosition(layout, key), text, font);
    };
    field("Date", locale.toString(Clock::now().date(), QLocale::ShortFormat));
    field("Time", longTimeText(locale, Clock::now().time()));
    // The cover page counts too: a document of 3 pages prints 4.
    field("NrOfPages", QString::number(data.documentPages + 1));
    field("To", data.to);
    field("From", data.from);
    field("ToFax", data.toFax);
    field("FromFax", data.fromFax);
    field("Subject", data.subject);
    field("Company", data.company);
    field("FromEmail", data.fromEmail);

    ReadCoverFont(font, layout, QStringLiteral("BodyFont"));
    font.setBold(false);
    const QString bodyKey = QStringLiteral("BodyText");
    const QPoint body = ReadCoverPosition(layout, bodyKey);
    // Each line is placed by its index, so an empty note line draws nothing but still leaves a gap
    // of one step.
    for (qsizetype i = 0; i < data.note.size(); ++i)
        painter.draw(bodyKey, body + QPoint(0, int(i) * kCoverNoteLineStep), data.note[i], font);

    ReadCoverFont(font, layout, QStringLiteral("CompanyLineFont"));
    const QString lineKey = QStringLiteral("CompanyLine");
    painter.draw(lineKey, ReadCoverPosition(layout, lineKey), data.companyLine, font);

    if (page.format() == picture.format())
        return page;
    // A one-bit template gives a one-bit page again. Thresholding turns each pixel plainly black
    // or white, where diffusion would scatter dots around the glyphs.
    return page.convertToFormat(picture.format(), Qt::ThresholdDither | Qt::AvoidDither);
}

CoverSender senderOf(const FaxSettings& settings) {
    // Values are matched by position, so their order has to follow the members of CoverSender.
    return {settings.user.name, settings.user.myfax, settings.user.company, settings.user.email,
            settings.companyline};
}
