/*
 * Checks the cover page renderer from template bitmap and layout file to the finished image. A
 * test puts a bitmap into dib and an ini file into ini of a temporary program folder, then calls
 * RenderCoverPage with a kind and the page data. It judges the result by the pixels of the page
 * and by the list of placements, which tells the item, text, box and font of each text drawn. The
 * roots must be set before rendering, because templates, layouts and settings are found through
 * them. The last tests turn to the real artwork, first drawing on the installed templates and then
 * comparing the committed files with the generator's output.
 */
#include "bmpimage.h"
#include "clock.h"
#include "covernote.h"
#include "coverrender.h"
#include "errors.h"
#include "roots.h"
#include "settings.h"
#include "testutil.h"

#include <QBuffer>
#include <QDir>
#include <QFontInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A program folder of its own with templates and layouts made by each test.
class CoverRender : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Both folders must exist before the helpers below write into them.
        QDir(dir.path()).mkpath(QStringLiteral("dib"));
        QDir(dir.path()).mkpath(QStringLiteral("ini"));
        setRoots(dir.path(), dir.filePath(QStringLiteral("user")), dir.path());
    }

    // The colour is filled in at 32 bits and converted afterwards, so the same helper makes colour
    // templates and one-bit ones.
    void writeTemplate(const QString& name, QSize size, QColor color,
                       QImage::Format format = QImage::Format_RGB32) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        image = image.convertToFormat(format);
        saveBmp(image, dir.filePath(QStringLiteral("dib/%1.bmp").arg(name)));
    }
    void writeLayout(const QString& name, const QByteArray& text) {
        testutil::writeFile(dir.filePath(QStringLiteral("ini/%1.ini").arg(name)), text);
    }

    // Returns the first match, or null when nothing was drawn for the item. BodyText has one entry
    // per note line, so for it this is the first line. The pointer goes into the vector and is
    // good only while that vector is unchanged.
    static const CoverTextPlacement* find(const std::vector<CoverTextPlacement>& all,
                                          const QString& item) {
        for (const auto& p : all)
            if (p.item == item)
                return &p;
        return nullptr;
    }

    // Every field is filled, so a text missing from the placements was either emptied by the test
    // or not drawn. The note comes without its end line; tests that need it append it themselves.
    static CoverPageData sample() {
        CoverPageData d;
        d.to = QStringLiteral("Ada Lovelace");
        d.toFax = QStringLiteral("4420794601234");
        d.from = QStringLiteral("Charles Babbage");
        d.fromFax = QStringLiteral("442079460999");
        d.subject = QStringLiteral("Analytical engine: revised drawings");
        d.company = QStringLiteral("Difference Works Ltd");
        d.fromEmail = QStringLiteral("charles@example.com");
        d.companyLine = QStringLiteral("www.telvanta.example");
        d.documentPages = 3;
        d.note = {QStringLiteral("Please find the revised plates attached."),
                  QStringLiteral("The mill now takes fifty digits."),
                  QStringLiteral("Call me when they arrive.")};
        return d;
    }

    QTemporaryDir dir;
    // The date and time the page shows.
    TestClock clock{QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53))};
};

// The text before the first comma is x and all the rest is y; a value without a comma is y alone,
// so "150" gives (0, 150). A part that is not a whole number counts as 0: in "1,2,3" y would be
// "2,3", which gives (1, 0), and "12x,40" gives (0, 40). Spaces and minus signs are accepted.
TEST(CoverPosition, Parsing) {
    struct Case {
        const char* value;
        QPoint expected;
    };
    const Case cases[] = {
        {"100,200", {100, 200}}, {"150", {0, 150}},   {"", {0, 0}},
        {"abc,12", {0, 12}},     {" 7 , 9 ", {7, 9}}, {"5,", {5, 0}},
        {"1,2,3", {1, 0}},       {"-5,10", {-5, 10}}, {"12x,40", {0, 40}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseCoverPosition(QString::fromLatin1(c.value)), c.expected) << c.value;
}

TEST_F(CoverRender, DateCellAtItsPositionWithSixteenPixelCharacters) {
    // The template is black so that the white box behind the text can be measured by its edges.
    writeTemplate(QStringLiteral("General"), {1728, 2150}, Qt::black);
    writeLayout(QStringLiteral("General"),
                "[Coord]\nDate=100,200\n[FieldsFont]\nName=DejaVu Sans\nSize=12\n");
    std::vector<CoverTextPlacement> placed;
    const QImage page = RenderCoverPage(1, sample(), &placed);
    const CoverTextPlacement* date = find(placed, QStringLiteral("Date"));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->box.topLeft(), QPoint(100, 200));
    // Sizes in the layout are points, and a point is 4/3 of a pixel here: 12 points give 16
    // pixels.
    EXPECT_EQ(date->font.pixelSize(), 16);
    EXPECT_TRUE(date->font.bold());
    EXPECT_EQ(QFontInfo(date->font).family(), QStringLiteral("DejaVu Sans"));
    // The opaque white box hides the black template exactly from (100, 200).
    EXPECT_EQ(page.pixelColor(100, 200), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(99, 200), QColor(Qt::black));
    EXPECT_EQ(page.pixelColor(100, 199), QColor(Qt::black));
    // QRect::right() and bottom() are the last column and row inside the box, so one more is the
    // first pixel outside it.
    EXPECT_EQ(page.pixelColor(date->box.right() + 1, 200), QColor(Qt::black));
    EXPECT_EQ(page.pixelColor(100, date->box.bottom() + 1), QColor(Qt::black));
}

TEST_F(CoverRender, NoteLinesAre43PixelsApartEndingWithTheFourSpaceLine) {
    writeTemplate(QStringLiteral("General"), {1728, 2150}, Qt::white);
    writeLayout(QStringLiteral("General"), "[Coord]\nBodyText=80,900\n[BodyFont]\nSize=30\n");
    CoverPageData data = sample();
    // The renderer does not add the end line itself. With it the three sample lines become four,
    // which is why four positions are expected.
    appendCoverNoteEndLine(data.note);
    std::vector<CoverTextPlacement> placed;
    RenderCoverPage(1, data, &placed);
    QList<int> ys;
    for (const auto& p : placed) {
        if (p.item == u"BodyText") {
            EXPECT_EQ(p.box.x(), 80);
            EXPECT_FALSE(p.font.bold());
            ys.append(p.box.y());
        }
    }
    // Each line starts 43 pixels below the one before: 900, 943, 986, 1029.
    EXPECT_EQ(ys, QList<int>({900, 943, 986, 1029}));
    // The company line is drawn after the note, so when it is present the last note line is the
    // second entry from the end.
    EXPECT_EQ(placed.back().item == u"BodyText" ? placed.back().text
                                                : placed[placed.size() - 2].text,
              QStringLiteral("    "));
}

TEST_F(CoverRender, TemplateIsCutOrPaddedToThePage) {
    // The page is 1728 by 2150 pixels whatever the template's size. The template sits in the top
    // left corner; what is too tall is cut off and what is missing stays white. With a template of
    // 1700 by 2000, the pixel (1710, 10) lies in the strip on the right and (10, 2100) in the one
    // below.
    struct Case {
        const char* name;
        QSize size;
        QPoint templatePixel; // inside the template
        QPoint marginPixel;   // outside it (none when the template covers the page)
    };
    const Case cases[] = {
        {"taller", {1728, 2200}, {1727, 2149}, {-1, -1}},
        {"smaller", {1700, 2000}, {1699, 1999}, {1710, 10}},
        {"smaller, bottom", {1700, 2000}, {600, 1000}, {10, 2100}},
    };
    writeLayout(QStringLiteral("General"), "");
    for (const Case& c : cases) {
        writeTemplate(QStringLiteral("General"), c.size, Qt::black);
        const QImage page = RenderCoverPage(1, CoverPageData{});
        EXPECT_EQ(page.size(), QSize(1728, 2150)) << c.name;
        EXPECT_EQ(page.pixelColor(c.templatePixel), QColor(Qt::black)) << c.name;
        // A negative x marks the case that has no margin to look at.
        if (c.marginPixel.x() >= 0) {
            EXPECT_EQ(page.pixelColor(c.marginPixel), QColor(Qt::white)) << c.name;
        }
    }
}

TEST_F(CoverRender, KindPicksTemplateAndLayout) {
    struct Case {
        int kind;
        const char* name;
    };
    const Case cases[] = {
        {1, "General"}, {2, "Urgent"}, {3, "Conf"}, {0, "General"}, {7, "General"}};
    const QStringList names{QStringLiteral("General"), QStringLiteral("Urgent"),
                            QStringLiteral("Conf")};
    // Each name gets its own shade of red and its own x, so the page shows which template and
    // which layout were used. Urgent has index 1: red 80 and the subject at (20, 500). A template
    // paired with the wrong layout would fail one of the two checks.
    for (int i = 0; i < names.size(); ++i) {
        writeTemplate(names[i], {1728, 2150}, QColor(40 * (i + 1), 0, 0));
        writeLayout(
            names[i],
            QStringLiteral("[Coord]\nSubject=%1,%2\n").arg(10 * (i + 1)).arg(500).toLatin1());
    }
    // Kinds 0 and 7 stand for values outside 1 to 3, which fall back to General.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const int i = int(names.indexOf(QString::fromLatin1(c.name)));
        std::vector<CoverTextPlacement> placed;
        const QImage page = RenderCoverPage(c.kind, sample(), &placed);
        // Far from the texts, which start near the top left, so the pixel shows the bare template.
        EXPECT_EQ(page.pixelColor(1700, 2100), QColor(40 * (i + 1), 0, 0));
        const CoverTextPlacement* subject = find(placed, QStringLiteral("Subject"));
        EXPECT_NE(subject, nullptr);
        // A plain condition instead of an assertion, so that a missing subject does not stop the
        // remaining kinds.
        if (subject) {
            EXPECT_EQ(subject->box.topLeft(), QPoint(10 * (i + 1), 500));
        }
    }
}

TEST_F(CoverRender, FieldsCarryTheirTextsAndEmptyOnesDrawNothing) {
    writeTemplate(QStringLiteral("General"), {1728, 2150}, Qt::white);
    writeLayout(QStringLiteral("General"), "[Coord]\nNrOfPages=0,150\nTo=300,300\n");
    CoverPageData data = sample();
    data.to.clear();
    std::vector<CoverTextPlacement> placed;
    RenderCoverPage(1, data, &placed);
    const CoverTextPlacement* pages = find(placed, QStringLiteral("NrOfPages"));
    ASSERT_NE(pages, nullptr);
    // The number counts the cover page too: three document pages and the cover make 4.
    EXPECT_EQ(pages->text, QStringLiteral("4"));
    EXPECT_EQ(pages->box.topLeft(), QPoint(0, 150));
    // The recipient has a position in the layout but no text, so it gets no placement at all, not
    // even an empty white box.
    EXPECT_EQ(find(placed, QStringLiteral("To")), nullptr);
    QStringList order;
    // Neighbouring entries of the same item are folded into one, because the three note lines
    // would otherwise list BodyText three times.
    for (const auto& p : placed)
        if (order.isEmpty() || order.back() != p.item)
            order.append(p.item);
    EXPECT_EQ(order, QStringList({"Date", "Time", "NrOfPages", "From", "ToFax", "FromFax",
                                  "Subject", "Company", "FromEmail", "BodyText", "CompanyLine"}));
}

TEST_F(CoverRender, MissingLayoutDrawsEverythingAtTheCornerInTheDefaultFont) {
    writeTemplate(QStringLiteral("Urgent"), {1728, 2150}, Qt::white);
    std::vector<CoverTextPlacement> placed;
    // Only the template was written. A missing layout must not be an error, unlike a missing
    // template.
    ASSERT_NO_THROW(RenderCoverPage(2, sample(), &placed));
    ASSERT_FALSE(placed.empty());
    for (const auto& p : placed) {
        if (p.item == u"BodyText")
            continue; // note lines step down from the corner
        EXPECT_EQ(p.box.topLeft(), QPoint(0, 0)) << p.item.toStdString();
        EXPECT_EQ(p.font.pixelSize(), kCoverDefaultPixelHeight);
        EXPECT_EQ(p.font.family(), QStringLiteral("DejaVu Sans"));
    }
}

TEST_F(CoverRender, FontsFallBackPredictably) {
    writeTemplate(QStringLiteral("General"), {1728, 2150}, Qt::white);
    // Each section breaks in another way: an unknown face with a good size, a known face in lower
    // case with a size that is no number, and a section without a face.
    writeLayout(QStringLiteral("General"), "[FieldsFont]\nName=No Such Face 123\nSize=10\n"
                                           "[BodyFont]\nName=dejavu serif\nSize=abc\n"
                                           "[CompanyLineFont]\nSize=9\n");
    std::vector<CoverTextPlacement> placed;
    RenderCoverPage(1, sample(), &placed);
    const CoverTextPlacement* date = find(placed, QStringLiteral("Date"));
    const CoverTextPlacement* body = find(placed, QStringLiteral("BodyText"));
    const CoverTextPlacement* line = find(placed, QStringLiteral("CompanyLine"));
    ASSERT_TRUE(date && body && line);
    EXPECT_EQ(date->font.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(date->font.pixelSize(), 13); // 10 pt = 13.33 px
    EXPECT_EQ(body->font.family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(body->font.pixelSize(), kCoverDefaultPixelHeight);
    // The company line is drawn after the note, so the face it keeps is the note's DejaVu Serif
    // and not the one of the fields. Its own size still counts: 9 points give 12 pixels.
    EXPECT_EQ(line->font.family(), QStringLiteral("DejaVu Serif")); // a missing name keeps the face
    EXPECT_EQ(line->font.pixelSize(), 12);
}

// The sender's details come from both settings files, each from its own key.
TEST_F(CoverRender, SenderComesFromTheSettingsFiles) {
    // COMPANY and COMPANYLINE have similar names but sit in different files and fill different
    // members. All the values differ, so a mixed-up key shows.
    testutil::writeFile(userSettingsPath(), "[SETT]\r\nNAME=Robin\r\nCOMPANY=Meyer\r\n"
                                            "EMAIL=r@m.example\r\nMYFAX=4940\r\n");
    testutil::writeFile(programSettingsPath(), "[APP]\r\nCOMPANYLINE=line\r\n");
    const CoverSender sender = senderOf(readFaxSettings());
    EXPECT_EQ(sender.name, QStringLiteral("Robin"));
    EXPECT_EQ(sender.fax, QStringLiteral("4940"));
    EXPECT_EQ(sender.company, QStringLiteral("Meyer"));
    EXPECT_EQ(sender.email, QStringLiteral("r@m.example"));
    EXPECT_EQ(sender.companyLine, QStringLiteral("line"));
}

TEST_F(CoverRender, MissingTemplateIsAnError) {
    // Kind 3 needs the Conf bitmap, and the fixture creates the folder without any templates.
    EXPECT_THROW(RenderCoverPage(3, sample()), AppError);
}

TEST_F(CoverRender, PageKeepsTheTemplatesPixelFormatAndTheBmpStreamReadsBack) {
    writeTemplate(QStringLiteral("General"), {1728, 2150}, Qt::white, QImage::Format_Mono);
    writeLayout(QStringLiteral("General"), "[Coord]\nSubject=100,100\n");
    const QImage page = RenderCoverPage(1, sample());
    // Drawing the texts must not turn a one-bit template into a colour page.
    EXPECT_EQ(page.format(), QImage::Format_Mono);
    const QByteArray bmp = encodeBmp(page);
    ASSERT_TRUE(bmp.startsWith("BM"));
    QBuffer buffer;
    buffer.setData(bmp);
    // QImageReader opens the buffer itself and tells the format from the content, as there is no
    // file name to go by.
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), QByteArray("bmp"));
    const QImage back = reader.read();
    EXPECT_EQ(back.size(), QSize(1728, 2150));
    EXPECT_EQ(back.depth(), 1);
    // Both are brought to 32 bits first, since two one-bit images can look the same while their
    // colour tables are in a different order.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32),
              page.convertToFormat(QImage::Format_RGB32));
}

// The installation artwork: each kind drawn with sample data. The page is saved
// as a PNG in the build tree to look at, and every text must land on blank
// paper inside its box, never on the template's lines or labels.
// The installed templates, one case per cover page kind.
class InstalledTemplate : public CoverRender, public ::testing::WithParamInterface<int> {};

TEST_P(InstalledTemplate, TakesItsTextsInsideTheBoxes) {
    const int kind = GetParam();
    const QString program = testutil::binDir();
    ASSERT_TRUE(QFile::exists(program + QStringLiteral("/dib/General.bmp")))
        << "installation data missing in " << program.toStdString();
    // Replaces the root set in SetUp, so templates and layouts now come from the installation,
    // while user files still go to the temporary folder.
    setRoots(program, dir.filePath(QStringLiteral("user")), dir.path());
    // Without the environment variable the pictures go to the temporary folder and vanish with it
    // at the end of the test.
    const QString outDir =
        qEnvironmentVariable("FAXDESK_BUILD_DIR", dir.path()) + QStringLiteral("/coverpages");
    QDir().mkpath(outDir);
    CoverPageData data = sample();
    appendCoverNoteEndLine(data.note);
    // The bare template is loaded apart from the page, because on the finished page the texts and
    // their white boxes already cover what was underneath.
    const QImage templ = QImage(coverTemplatePath(kind)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(templ.isNull());
    std::vector<CoverTextPlacement> placed;
    const QImage page = RenderCoverPage(kind, data, &placed);
    EXPECT_EQ(page.format(), QImage::Format_Mono);
    ASSERT_TRUE(page.save(outDir + QStringLiteral("/sample-%1.png").arg(coverTemplateName(kind))));
    // Ten single fields, the note with its end line, and the company line: 10 + 4 + 1 = 15
    // placements. An emptied or skipped field would change the count.
    EXPECT_EQ(placed.size(), size_t(10 + data.note.size() + 1));
    for (const auto& p : placed) {
        // Two more pixels on each side, so that a text may not touch a line of the template
        // either.
        const QRect box = p.box.adjusted(-2, -2, 2, 2);
        // Counts the template pixels under the box that are not pure white; a single one fails the
        // text.
        int inked = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                inked += templ.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_EQ(inked, 0) << p.item.toStdString() << " at " << p.box.x() << "," << p.box.y();
    }
}

// Names each case after its template instead of its index. The test framework requires these names
// to be unique.
INSTANTIATE_TEST_SUITE_P(Kinds, InstalledTemplate, ::testing::Values(1, 2, 3), [](const auto& row) {
    return coverTemplateName(row.param).toStdString();
});

} // namespace

namespace {

// The committed artwork is exactly what the generator draws today.
TEST(CoverArtwork, CommittedFilesAreTheGeneratorsOutput) {
    const QString tool = testutil::binDir() + QStringLiteral("/faxdesk_coverart");
    if (!QFile::exists(tool))
        GTEST_SKIP() << "generator not built";
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess process;
    process.start(tool, {out.path()});
    // False if the tool could not be started or is still running after 30 seconds.
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QString data = testutil::sourceDir() + QStringLiteral("/data/");
    for (const char* file : {"dib/donot.bmp", "dib/General.bmp", "dib/Urgent.bmp", "dib/Conf.bmp",
                             "ini/General.ini", "ini/Urgent.ini", "ini/Conf.ini"}) {
        const QString name = QString::fromLatin1(file);
        SCOPED_TRACE(file);
        const QByteArray committed = testutil::readFile(data + name);
        // Two empty results would compare as equal, so the committed file must first prove to have
        // content.
        EXPECT_FALSE(committed.isEmpty());
        // Compared inside EXPECT_TRUE so that a difference prints the hint below and not the bytes
        // of both files.
        EXPECT_TRUE(committed == testutil::readFile(out.filePath(name)))
            << "differs from the generator's output; run faxdesk_coverart data";
    }
}

} // namespace
