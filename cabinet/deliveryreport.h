#pragma once
// The delivery report of a fax: one PDF page per fax with the sender, the
// recipient, the subject, when it was submitted, its pages, the final status
// with its caption and when it was learned, the correlation, and small
// pictures of the cover page and the first page as sent. The text is real
// text (a PDF reader can search and copy it).
//
// Making a page reads the fax's files (UserFolder "temp/"); rendering draws
// the pages. Neither touches a widget, so both run on a worker thread; the
// cabinet asks only for the file name.

#include "coverrender.h"
#include "faxstore.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>

struct DeliveryReportPage {
    FaxRecord record;
    QString statusCaption;
    CoverSender sender;
    // From the fax's files; a missing or unreadable file leaves a null image
    // and the page says why.
    int pageCount = 0; // 0: the image is gone
    QImage firstPage;
    QImage coverPage;
    QString imageProblem; // empty when the first page is shown
    QString coverProblem; // empty when the cover page is shown
};

// Reads the record's fax image and kept cover page (job files of its
// correlation). Never throws: what cannot be read is told on the page.
DeliveryReportPage loadDeliveryReportPage(const FaxRecord& record, const QString& statusCaption,
                                          const CoverSender& sender);

// The PDF, one A4 page per fax in the order given; made is the time printed
// at the foot. An empty list gives an empty array.
QByteArray renderDeliveryReport(const QList<DeliveryReportPage>& pages, const QDateTime& made);

// The file name a report saved by itself takes in UserFolder "reports/":
// "delivery-<yyyyMMdd-HHmmss>-<correlation>.pdf" (the correlation only when it
// can name a file).
QString automaticReportName(const FaxRecord& record);
