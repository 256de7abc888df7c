/*
 * Turns fax records into a printable PDF in two steps. loadDeliveryReportPage gathers what one
 * page shows into a DeliveryReportPage, reading the image and cover files and keeping a text where
 * a picture cannot be had; renderDeliveryReport then draws the collected pages without going back
 * to those files. drawPage lays a page out from top to bottom with a running y, and drawPicture
 * fills a box. Image and problem text travel as a pair: a null image is what makes the text
 * appear.
 */
#include "deliveryreport.h"

#include "correlation.h"
#include "errortext.h"
#include "faxlistmodel.h"
#include "imaging/faxpagereader.h"
#include "recipients.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

namespace {

// Pictures are kept this tall: enough for a sharp thumbnail on paper.
constexpr int kThumbnailHeight = 700;
// The fixed sizes in the drawing code are pixels at this resolution, so they change on paper when
// it changes: a label width of 330 is 2.2 inches at 150. Font sizes are in points and do not
// follow.
constexpr int kResolution = 150; // of the PDF's drawing, dots per inch

// The first page of a fax file as a small gray picture; the problem's text
// when it cannot be read.
QImage firstPageOf(const QString& path, int* pageCount, QString* problem,
                   const QString& missingText) {
    if (!QFileInfo::exists(path)) {
        *problem = missingText;
        return {};
    }
    try {
        FaxPageReader reader(path);
        // The count is stored before the page is decoded, so a file that opens but fails on its
        // first page still reports its number of pages. A null pointer means the caller does not
        // want the count.
        if (pageCount)
            *pageCount = reader.pageCount();
        if (reader.pageCount() < 1) {
            *problem = QStringLiteral("The file holds no page.");
            return {};
        }
        const QImage page = grayImage(faxAspectImage(reader.read(0)));
        // The minimum lets pictures shrink but not grow: a page 2200 pixels tall comes out 700
        // tall, one of 500 keeps its 500.
        return page.scaledToHeight(std::min(kThumbnailHeight, page.height()),
                                   Qt::SmoothTransformation);
    } catch (const std::exception& e) {
        *problem = QStringLiteral("The file cannot be read: ") + errorText(e);
        return {};
    }
}

QString recipientText(const QString& recip) {
    // Broadcasts are told apart first, because their number part is shown as a count of recipients
    // and not as a fax number.
    if (isBroadcastRecordText(recip))
        return QStringLiteral("%1 recipients (broadcast)")
            .arg(RecipientEntry(recip).rawNumberPart());
    const RecipientEntry entry(recip);
    const QString name = entry.namePart().trimmed();
    if (name.isEmpty())
        return entry.rawNumberPart();
    return entry.rawNumberPart() + QStringLiteral(" (") + name + u')';
}

QString senderText(const CoverSender& s) {
    QStringList parts;
    for (const QString& p : {s.name, s.company})
        if (!p.trimmed().isEmpty())
            parts.append(p.trimmed());
    if (!s.fax.trimmed().isEmpty())
        parts.append(QStringLiteral("fax ") + s.fax.trimmed());
    if (!s.email.trimmed().isEmpty())
        parts.append(s.email.trimmed());
    if (parts.isEmpty())
        return QStringLiteral("(not set in Settings)");
    return parts.join(QStringLiteral(", "));
}

// One picture in its box, with its title above; the problem's text instead
// when there is no picture.
void drawPicture(QPainter& p, const QRect& box, const QString& title, const QImage& image,
                 const QString& problem) {
    QFont bold = p.font();
    bold.setBold(true);
    p.save();
    p.setFont(bold);
    p.drawText(QRect(box.left(), box.top(), box.width(), 40), Qt::AlignLeft | Qt::AlignTop, title);
    p.restore();
    // The 45 pixels on top belong to the title; drawPage adds the same 45 to the box height, so
    // change both together.
    const QRect area = box.adjusted(0, 45, 0, 0);
    p.setPen(QColor(150, 150, 150));
    p.drawRect(area);
    p.setPen(Qt::black);
    if (image.isNull()) {
        p.drawText(area.adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap, problem);
        return;
    }
    // The 4 pixels taken off keep the picture inside the frame line. Keeping the aspect ratio can
    // leave spare room, which the target splits evenly: a picture 300 wide in an area 484 wide
    // starts 92 pixels in.
    const QSize size = image.size().scaled(area.size() - QSize(4, 4), Qt::KeepAspectRatio);
    const QRect target(QPoint(area.left() + (area.width() - size.width()) / 2,
                              area.top() + (area.height() - size.height()) / 2),
                       size);
    p.drawImage(target, image);
}

void drawPage(QPainter& p, const QRect& page, const DeliveryReportPage& r, const QDateTime& made) {
    QFont body(QString::fromLatin1(kCoverDefaultFace));
    body.setPointSizeF(10.5);
    // Any letter spacing turns ligatures off, so "ff" stays two letters for
    // whoever searches or copies the text.
    body.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
    QFont title = body;
    title.setPointSizeF(18);
    title.setBold(true);
    QFont label = body;
    label.setBold(true);

    int y = page.top();
    p.setFont(title);
    p.drawText(QRect(page.left(), y, page.width(), 60), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("Delivery Report"));
    y += 90;

    const FaxRecord& rec = r.record;
    const QString learned =
        rec.statusLearned.isValid()
            ? submittedText(rec.statusLearned)
            : QStringLiteral("not recorded (the fax was stored before the program kept it)");
    const QString status = rec.status == FaxStatus::Pending
                               ? QString(r.statusCaption + QStringLiteral(" (no final status yet)"))
                               : QString(r.statusCaption + QStringLiteral(" (code ") +
                                         QString::number(rec.status) + u')');
    const QList<std::pair<QString, QString>> rows = {
        {QStringLiteral("From"), senderText(r.sender)},
        {QStringLiteral("To"), recipientText(rec.recip)},
        {QStringLiteral("Subject"), rec.subject},
        {QStringLiteral("Submitted"), submittedText(rec.submitted)},
        {QStringLiteral("Pages"), r.pageCount > 0
                                      ? QString::number(r.pageCount)
                                      : QStringLiteral("not known (the fax image is gone)")},
        {QStringLiteral("Status"), status},
        {QStringLiteral("Status learned"),
         rec.status == FaxStatus::Pending ? QStringLiteral("-") : learned},
        {QStringLiteral("Correlation"), rec.correlation},
    };
    const int labelWidth = 330;
    // The metrics are made for the painter's device: measured for a screen, the wrapped heights
    // would not match this resolution and the rows would overlap or drift apart.
    const QFontMetrics metrics(body, p.device());
    for (const auto& [name, value] : rows) {
        const QRect valueBox(page.left() + labelWidth, y, page.width() - labelWidth, 200);
        const QRect used =
            metrics.boundingRect(valueBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, value);
        p.setFont(label);
        p.drawText(QRect(page.left(), y, labelWidth, 60), Qt::AlignLeft | Qt::AlignTop, name);
        p.setFont(body);
        p.drawText(valueBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, value);
        // A row is as tall as its wrapped value but at least one line, so an empty subject still
        // takes up its row.
        y += std::max(used.height(), metrics.height()) + 18;
    }

    y += 40;
    const int gap = 60;
    const int boxWidth = (page.width() - gap) / 2;
    // The box follows the A4 ratio plus the title strip: a width of 480 gives 678 + 45 = 723. When
    // long values have pushed y down, the room left above the foot line limits it instead.
    const int boxHeight = std::min(page.bottom() - 80 - y, boxWidth * 1414 / 1000 + 45);
    drawPicture(p, QRect(page.left(), y, boxWidth, boxHeight), QStringLiteral("Cover page"),
                r.coverPage, r.coverProblem);
    drawPicture(p, QRect(page.left() + boxWidth + gap, y, boxWidth, boxHeight),
                QStringLiteral("First page as sent"), r.firstPage, r.imageProblem);

    QFont small = body;
    small.setPointSizeF(8);
    p.setFont(small);
    p.setPen(QColor(90, 90, 90));
    p.drawText(QRect(page.left(), page.bottom() - 50, page.width(), 50),
               Qt::AlignLeft | Qt::AlignBottom,
               QStringLiteral("Made from the Fax File Cabinet on ") + submittedText(made));
    p.setPen(Qt::black);
}

} // namespace

DeliveryReportPage loadDeliveryReportPage(const FaxRecord& record, const QString& statusCaption,
                                          const CoverSender& sender) {
    DeliveryReportPage page;
    page.record = record;
    page.statusCaption = statusCaption;
    page.sender = sender;
    const std::optional<QString> image = jobFilePath(record.correlation, JobFile::Image);
    const std::optional<QString> cover = jobFilePath(record.correlation, JobFile::CoverPage);
    if (!image) {
        page.imageProblem = QStringLiteral("The record's identifier names no file.");
    } else {
        // The page count comes from this call too. Where it is not made, or the file is gone, the
        // count stays 0 and drawPage prints it as not known.
        page.firstPage = firstPageOf(*image, &page.pageCount, &page.imageProblem,
                                     QStringLiteral("The fax image was deleted."));
    }
    // Tested before the file, so a fax that never had a cover page is not reported as having lost
    // one.
    if (record.cptype <= 0) {
        page.coverProblem = QStringLiteral("Sent without a cover page.");
    } else if (cover) {
        page.coverPage = firstPageOf(*cover, nullptr, &page.coverProblem,
                                     QStringLiteral("The cover page as sent was not kept."));
    } else {
        page.coverProblem = QStringLiteral("The record's identifier names no file.");
    }
    return page;
}

QByteArray renderDeliveryReport(const QList<DeliveryReportPage>& pages, const QDateTime& made) {
    if (pages.isEmpty())
        return {};
    ensureCoverFonts();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The block ends the painter and then the writer before the bytes are returned. The PDF's
        // closing parts are written only then; without it the array would hold an incomplete file.
        QPdfWriter pdf(&buffer);
        pdf.setResolution(kResolution);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter));
        pdf.setTitle(QStringLiteral("Delivery Report"));
        pdf.setCreator(QStringLiteral("faxdesk"));
        QPainter painter(&pdf);
        // paintRectPixels measures from the corner of the paper, while the painter's origin
        // already lies inside the margins. Without the shift the margins would count twice.
        const QRect area =
            pdf.pageLayout()
                .paintRectPixels(kResolution)
                .translated(-pdf.pageLayout().paintRectPixels(kResolution).topLeft());
        for (qsizetype i = 0; i < pages.size(); ++i) {
            // The writer starts with its first page open, so a newPage before it would leave a
            // blank sheet in front.
            if (i > 0)
                pdf.newPage();
            drawPage(painter, area, pages[i], made);
        }
    }
    return bytes;
}

QString automaticReportName(const FaxRecord& record) {
    // A fax whose outcome has no recorded time takes its submission time instead.
    QString name = QStringLiteral("delivery-") +
                   (record.statusLearned.isValid() ? record.statusLearned : record.submitted)
                       .toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (isValidCorrelation(record.correlation))
        name += u'-' + record.correlation;
    return name + QStringLiteral(".pdf");
}
