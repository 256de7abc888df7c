#pragma once
// Drawing of the cover page: a template picture of the chosen kind with the
// sender's and recipient's details, the date, the page count, the subject, the
// note lines and a company line written over it at the positions and in the
// fonts of the kind's layout file.
//
// Files, both installation data in ProgramFolder:
//   dib/<name>.bmp   template picture (also the selection window's preview)
//   ini/<name>.ini   layout: [Coord] "<Item>=x,y"; [FieldsFont] [BodyFont]
//                    [CompanyLineFont] "Name=<face>", "Size=<points>"
// with <name> "General" (kind 1 and any unknown kind), "Urgent" (2), "Conf" (3).

#include <QByteArray>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct FaxSettings;

inline constexpr int kCoverPageWidth = 1728;
inline constexpr int kCoverPageHeight = 2150;
// Vertical distance of two note lines, whatever the font.
inline constexpr int kCoverNoteLineStep = 43;
// The face and pixel height used when a layout names none (size 0).
inline constexpr const char* kCoverDefaultFace = "DejaVu Sans";
inline constexpr int kCoverDefaultPixelHeight = 11;

// The sender's details the page shows, as the settings files hold them.
struct CoverSender {
    QString name;        // NAME
    QString fax;         // MYFAX
    QString company;     // COMPANY
    QString email;       // EMAIL
    QString companyLine; // [APP] COMPANYLINE of the program settings
};
// The sender's details from the settings.
CoverSender senderOf(const FaxSettings& settings);

// What the page shows besides the template.
struct CoverPageData {
    QString to;            // recipient name (the dialog's To field)
    QString toFax;         // destination number
    QString from;          // sender's full name (NAME)
    QString fromFax;       // sender's fax number (MYFAX)
    QString subject;       // the dialog's subject field
    QString company;       // sender's company (COMPANY)
    QString fromEmail;     // sender's e-mail (EMAIL)
    QString companyLine;   // [APP] COMPANYLINE of the program settings
    int documentPages = 0; // pages of the fax; the page shows this plus one
    QStringList note;      // note lines, drawn one below the other
};

// One text drawn on the page: the white box of its character cells, the text
// and the font it was drawn in. Returned for inspection by RenderCoverPage.
struct CoverTextPlacement {
    QString item; // layout key ("Date", ..., "BodyText", "CompanyLine")
    QRect box;
    QString text;
    QFont font;
};

// "General", "Urgent" or "Conf" for a cover page kind (1, 2, 3; others "General").
QString coverTemplateName(int kind);
QString coverTemplatePath(int kind);
QString coverLayoutPath(int kind);

// Splits a position value: "x,y"; without a comma the whole value is y; a part
// that is not a decimal integer gives 0.
QPoint parseCoverPosition(const QString& value);
// The position of an item, read from section "Coord" of the layout file.
QPoint ReadCoverPosition(const QString& layoutFile, const QString& item);
// Sets the font's face from "Name" (an empty name keeps the face; a face this
// machine does not have becomes DejaVu Sans) and its pixel height from "Size"
// (points at 96 per inch, rounded; 0 or missing gives the default height).
void ReadCoverFont(QFont& font, const QString& layoutFile, const QString& section);

// Registers the DejaVu font files with the application (once), so the cover page
// draws in the same faces on every machine.
void ensureCoverFonts();
// The face a layout's name stands for on this machine: the name itself when the
// font database knows it, DejaVu Sans otherwise.
QString resolveCoverFace(const QString& name);

// Draws the cover page of the given kind: 1728 x 2150 pixels in the template's
// pixel format, the template at the top-left (cut where larger, white where
// smaller), the texts over it. Throws AppError when the template cannot be read.
// A missing layout file is no error (everything at 0,0 in the default font).
QImage RenderCoverPage(int kind, const CoverPageData& data,
                       std::vector<CoverTextPlacement>* placements = nullptr);
