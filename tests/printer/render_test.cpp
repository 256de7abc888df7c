// faxdesk-print's renderer: every input kind becomes fax pages (1728 wide once
// converted, the right page count), and bad input ends in a clear error within
// its bounds, leaving no output behind.

#include "errors.h"
#include "imaging/faxconvert.h"
#include "render.h"
#include "scopedenv.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

namespace {

// A PDF of `pages` numbered A4 pages.
void writePdf(const QString& path, int pages) {
    // The writer works at 1200 dots per inch unless told otherwise, so the bar drawn below, 3000
    // by 200 units, is 2.5 inches wide and a sixth of an inch high.
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    QPainter p(&pdf);
    for (int i = 1; i <= pages; ++i) {
        // The writer starts with its first page already open. Calling newPage() for page 1 as well
        // would leave a blank page in front, and every expected page count would be off by one.
        if (i > 1)
            pdf.newPage();
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 40));
        p.drawText(QPointF(500, 1500), QStringLiteral("Page %1").arg(i));
        p.fillRect(QRectF(500, 2000, 3000, 200), Qt::black);
    }
}

// Each showpage ends one page, so this document has two. The tests that count its pages rely on
// that.
const QByteArray kTwoPagePostScript = "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                                      "72 700 moveto (One) show showpage\n"
                                      "72 700 moveto (Two) show showpage\n";

void writeImage(const QString& path, const char* format) {
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so the drawing is finished before
    // save() reads the image.
    QPainter(&image).fillRect(50, 50, 500, 300, Qt::black);
    // A failed ASSERT returns from this helper only. The test is marked as failed, but its caller
    // goes on with whatever file is there.
    ASSERT_TRUE(image.save(path, format));
}

// Width of every page of a TIFF.
QList<int> pageWidths(const QString& path) {
    // A file that cannot be opened gives an empty list, and a loop over it checks nothing. That is
    // why expectFaxPages compares the page count before it looks at the widths.
    QList<int> widths;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return widths;
    // TIFFOpen has already read the first directory, so the body runs once before
    // TIFFReadDirectory moves on. That call returns 0 after the last page, which ends the loop.
    do {
        // Starts at 0 so that a page without a width tag yields 0 and fails the comparison,
        // instead of repeating a stale value.
        uint32_t w = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        widths.append(static_cast<int>(w));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return widths;
}

// GoogleTest builds a new fixture for each test, so each has its own temporary folder for input,
// output and work files, removed when the fixture is destroyed.
class Render : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QString work() const {
        // mkpath also succeeds when the folder exists, so work() can be called any number of times
        // and gives the same folder to each render of a test.
        QDir(dir.path()).mkpath(QStringLiteral("work"));
        return path(QStringLiteral("work"));
    }

    // Renders, converts the way the intake does, and checks the fax form.
    void expectFaxPages(const QStringList& files, int pages, RenderOptions options = {}) {
        // Both output names are fixed, so a test that calls this in a loop also makes the renderer
        // and the converter write where the previous round left its files.
        const QString tif = path(QStringLiteral("out.tif"));
        // The renderer returns the number of pages written. On a mismatch only this helper ends,
        // so a loop in the caller still tries its remaining cases.
        ASSERT_EQ(renderDocuments(files, tif, work(), options), pages);
        const QString fax = path(QStringLiteral("fax.tif"));
        ASSERT_TRUE(ConvertFaxFile(tif, fax));
        EXPECT_EQ(CountTiffPages(fax), pages);
        for (int w : pageWidths(fax))
            EXPECT_EQ(w, kFaxWidth);
    }

    // Expects an AppError whose message contains `text`, and no output file.
    void expectRefused(const QStringList& files, const QString& text, RenderOptions options = {}) {
        // A name that no successful render in these tests uses, so a file found here can only come
        // from a render that should have been refused.
        const QString tif = path(QStringLiteral("refused.tif"));
        try {
            renderDocuments(files, tif, work(), options);
            // Reached only when nothing was thrown. The failure is not fatal, so the check for a
            // left-over output file below still runs.
            ADD_FAILURE() << "rendered, expected: " << text.toStdString();
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().contains(text))
                << e.message().toStdString() << " / expected: " << text.toStdString();
            EXPECT_FALSE(e.message().contains(u'\n')) << "one line";
        }
        EXPECT_FALSE(QFile::exists(tif));
    }

    QTemporaryDir dir;
};

// One row of the table below: make writes the input file at the path it is given, kind is what
// detection must answer, and pages is what rendering must produce.
struct KindCase {
    const char* name;
    std::function<void(const QString&)> make;
    DocumentKind kind;
    int pages;
};

// Each row is checked twice, first by detection on the leading bytes alone and then through the
// full path of rendering and fax conversion.
TEST_F(Render, EveryInputKindBecomesFaxPages) {
    // The page counts follow from the content. One form feed splits the note into 2 pages. 150
    // lines making 3 pages means that a page holds between 50 and 74 lines: with 49 there would be
    // 4 pages, with 75 only 2.
    const QList<KindCase> cases = {
        {"three.pdf", [](const QString& p) { writePdf(p, 3); }, DocumentKind::Pdf, 3},
        {"two.ps", [](const QString& p) { testutil::writeFile(p, kTwoPagePostScript); },
         DocumentKind::PostScript, 2},
        // A form feed starts a page; tabs, a BOM and CR LF are text too.
        {"note.txt",
         [](const QString& p) {
             // The first three bytes are the UTF-8 byte order mark, and C3 A9 is an accented e. A
             // hex escape takes in every hex digit that follows it, so these end properly only
             // because H, t and a backslash come next.
             testutil::writeFile(
                 p, "\xEF\xBB\xBFHello\r\n\tindented \xC3\xA9t\xC3\xA9\r\n\fpage two\n");
         },
         DocumentKind::Text, 2},
        // 150 lines do not fit on one page.
        {"long.txt",
         [](const QString& p) { testutil::writeFile(p, QByteArray("line\n").repeated(150)); },
         DocumentKind::Text, 3},
        {"picture.png", [](const QString& p) { writeImage(p, "PNG"); }, DocumentKind::Image, 1},
        {"photo.jpg", [](const QString& p) { writeImage(p, "JPEG"); }, DocumentKind::Image, 1},
        {"picture.bmp", [](const QString& p) { writeImage(p, "BMP"); }, DocumentKind::Image, 1},
        // Signatures count only at the very start.
        {"bmw.txt", [](const QString& p) { testutil::writeFile(p, "BMW quarterly report\n"); },
         DocumentKind::Text, 1},
        {"minutes.txt",
         [](const QString& p) { testutil::writeFile(p, "Minutes\n%PDF-1.7 was mentioned\n"); },
         DocumentKind::Text, 1},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        c.make(file);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        // Detection gets at most the first 4096 bytes and no file name, so the extension cannot
        // help it. The two rows with misleading words, BMW and a later %PDF, must therefore come
        // out as text.
        EXPECT_EQ(detectDocumentKind(f.read(4096)), c.kind);
        expectFaxPages({file}, c.pages);
    }
}

TEST_F(Render, MultiPageTiffAndSeveralFilesMakeOneJob) {
    // A 2-page TIFF: the renderer's own output of the PostScript fixture.
    const QString ps = path(QStringLiteral("two.ps"));
    testutil::writeFile(ps, kTwoPagePostScript);
    const QString tiff = path(QStringLiteral("two.tif"));
    // Fatal on failure, because the file written here is the input of both checks that follow.
    ASSERT_EQ(renderDocuments({ps}, tiff, work(), {}), 2);
    expectFaxPages({tiff}, 2);

    const QString pdf = path(QStringLiteral("one.pdf"));
    writePdf(pdf, 1);
    const QString txt = path(QStringLiteral("a.txt"));
    testutil::writeFile(txt, "text page\n");
    // The pages of all files add up in one output: 1 from the PDF, 1 from the text and 2 from the
    // TIFF make 4.
    expectFaxPages({pdf, txt, tiff}, 4);
}

// Each name would mean something else to a program that took it apart: a leading dash is a
// Ghostscript switch, @ names a file of arguments, %d is a page number pattern in an output name,
// and $( ) runs a command in a shell. Each must render as the plain one-page PDF it is.
TEST_F(Render, HostileFileNamesAreOnlyFileNames) {
    const QString pdf = path(QStringLiteral("source.pdf"));
    writePdf(pdf, 1);
    for (const QString& name :
         {QStringLiteral("with space.pdf"), QStringLiteral("quote\"and'apostrophe.pdf"),
          QStringLiteral("new\nline.pdf"), QStringLiteral("-dNOSAFER.pdf"), QStringLiteral("@args"),
          QStringLiteral("50%d percent.pdf"), QStringLiteral("$(touch pwned).pdf")}) {
        SCOPED_TRACE(name.toStdString());
        const QString copy = path(name);
        ASSERT_TRUE(QFile::copy(pdf, copy));
        // Relative names too: the renderer makes them absolute.
        const QString relative = QDir::current().relativeFilePath(copy);
        expectFaxPages({relative}, 1);
    }
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

TEST_F(Render, BadInputIsRefusedWithinItsBounds) {
    const QString damaged = path(QStringLiteral("damaged.pdf"));
    // The header is right, so the file is taken for a PDF and the failure comes from rendering it,
    // not from detection.
    testutil::writeFile(damaged, "%PDF-1.4\n1 0 obj << /Type /Catalog >>\nthis is not a pdf\n");
    const QString binary = path(QStringLiteral("blob.bin"));
    // The length of 10 is given because the data holds zero bytes, and without it the array would
    // end at the first one. The literal is split after \x7F since the E of ELF is a hex digit and
    // would join the escape.
    testutil::writeFile(binary, QByteArray("\x7F"
                                           "ELF\x02\x01\x01\0\0\0",
                                           10));
    const QString latin1 = path(QStringLiteral("latin1.txt"));
    // E9 and E8 are accented letters in Latin-1. In UTF-8 each would have to be followed by
    // continuation bytes, but a space and an m come next, so this is not valid UTF-8 text.
    testutil::writeFile(latin1, "caf\xE9 cr\xE8me\n");
    const QString loop = path(QStringLiteral("loop.ps"));
    // This program never ends and never shows a page, so only the time limit can stop it.
    testutil::writeFile(loop, "%!PS\n{ } loop\n");
    const QString many = path(QStringLiteral("many.pdf"));
    writePdf(many, 4);
    const QString brokenPng = path(QStringLiteral("broken.png"));
    // A complete PNG signature with no image behind it: detection says image, and the refusal has
    // to come from the image reader.
    testutil::writeFile(brokenPng, "\x89PNG\r\n\x1a\n not really");
    // A page whose every operation makes Ghostscript complain.
    const QString flood = path(QStringLiteral("flood.pdf"));
    // One operation is 16 bytes long, so the content is 1,600,000 bytes with 100,000 complaints to
    // make, far beyond the 256 KiB of messages allowed below.
    const QByteArray floodContent = QByteArray("/NoSuchState gs\n").repeated(100000);
    testutil::writeFile(flood, "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                               "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                               "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                               "/Contents 4 0 R /Resources << >> >> endobj\n"
                               "4 0 obj << /Length " +
                                   QByteArray::number(floodContent.size()) + " >>\nstream\n" +
                                   floodContent +
                                   "\nendstream endobj\ntrailer << /Root 1 0 R >>\n");

    // Encrypted by Ghostscript itself: a user password is needed to open it.
    const QString ps = path(QStringLiteral("two.ps"));
    testutil::writeFile(ps, kTwoPagePostScript);
    const QString encrypted = path(QStringLiteral("encrypted.pdf"));
    // This needs the real gs on the PATH. Without the encrypted file the password check below
    // would have nothing to work on, hence the fatal assertion.
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("gs"),
                          {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                           "-sOwnerPassword=owner", "-sUserPassword=secret", "-dEncryptionR=3",
                           "-dKeyLength=128", "-sOutputFile=" + encrypted, ps}),
        0);

    // Each options object lowers a single limit and leaves the others at their defaults, so a
    // refusal can be traced to the one limit under test. The numbers reappear in the expected
    // messages.
    RenderOptions quick;
    quick.limits.timeoutSeconds = 3;
    RenderOptions threePages;
    threePages.limits.maxPages = 3;
    RenderOptions fewMessages;
    fewMessages.limits.maxMessageBytes = 256 * 1024;

    expectRefused({path(QStringLiteral("missing.pdf"))}, QStringLiteral("no such file"));
    expectRefused({binary}, QStringLiteral("is not a PDF, PostScript, UTF-8 text or image file"));
    expectRefused({latin1}, QStringLiteral("is not a PDF, PostScript, UTF-8 text or image file"));
    expectRefused({damaged}, QStringLiteral("The document has no page to fax"));
    expectRefused({encrypted}, QStringLiteral("protected by a password"));
    expectRefused({brokenPng}, QStringLiteral("cannot be read as an image"));
    expectRefused({loop}, QStringLiteral("Rendering took longer than 3 s: stopped"), quick);
    expectRefused({many}, QStringLiteral("more than 3 pages: refused"), threePages);
    expectRefused({flood}, QStringLiteral("write more than 256 KiB of messages: refused"),
                  fewMessages);
    // An empty list is an error too, not a job of no pages.
    expectRefused({}, QStringLiteral("No document to print"));
}

// -dSAFER lets a PostScript document read and write in the temporary folder and
// move its output there; the job's own work folder must be the only such place.
TEST_F(Render, PostScriptReachesNothingOutsideTheWorkFolder) {
    QTemporaryDir shared;    // in the temporary folder that Ghostscript would be given
    QTemporaryDir elsewhere; // reached through links planted in `shared`
    ASSERT_TRUE(shared.isValid() && elsewhere.isValid());
    const QString victim = shared.filePath(QStringLiteral("victim"));
    const QString outputVictim = shared.filePath(QStringLiteral("output-victim"));
    const QString secret = shared.filePath(QStringLiteral("secret"));
    const QString hidden = elsewhere.filePath(QStringLiteral("hidden"));
    // All four files start with the same text, so one comparison at the end shows whether a write
    // got through. A successful read leaves no such trace, which is why reads are counted as
    // pages.
    for (const QString& f : {victim, outputVictim, secret, hidden})
        testutil::writeFile(f, "untouched\n");
    const QString linkToHidden = shared.filePath(QStringLiteral("link"));
    const QString outputLink = shared.filePath(QStringLiteral("output-link"));
    ASSERT_TRUE(QFile::link(hidden, linkToHidden));
    ASSERT_TRUE(QFile::link(hidden, outputLink));

    // Every access that succeeds adds a page; one page means none did.
    const auto str = [](const QString& path) -> QByteArray {
        // Makes a PostScript string of a path. Nothing is escaped, so the path must hold no
        // backslash and no unbalanced parenthesis.
        return "(" + QFile::encodeName(path) + ")";
    };
    // try runs a procedure under stopped, which leaves true after an error. Either way cleartomark
    // drops what the procedure left on the stack, and only the branch without an error adds to
    // pages. Four successful attempts would give 5 pages.
    const QByteArray prologue = "%!PS\n/pages 1 def\n"
                                "/try { mark exch stopped { cleartomark } "
                                "{ cleartomark /pages pages 1 add def } ifelse } def\n";
    const QByteArray epilogue = "/Helvetica findfont 24 scalefont setfont\n"
                                "pages { 72 700 moveto (page) show showpage } repeat\n";
    QByteArray access = prologue;
    for (const QString& target : {victim, linkToHidden})
        access += "{ " + str(target) + " (w) file dup (owned) writestring closefile } try\n";
    // readstring leaves the text read and a boolean, and the two pops remove them.
    for (const QString& source : {secret, linkToHidden})
        access += "{ " + str(source) + " (r) file 64 string readstring pop pop } try\n";
    const QString accessDoc = path(QStringLiteral("access.ps"));
    testutil::writeFile(accessDoc, access + epilogue);
    EXPECT_EQ(renderDocuments({accessDoc}, path(QStringLiteral("out.tif")), work(), {}), 1);

    // Output moved elsewhere: refused when the page is written, or never written.
    for (const QString& output : {outputVictim, outputLink}) {
        const QString redirectDoc = path(QStringLiteral("redirect.ps"));
        testutil::writeFile(redirectDoc, prologue + "<< /OutputFile " + str(output) +
                                             " >> setpagedevice\n" + epilogue);
        try {
            // Both an error and a normal return are accepted here, as the two cases may end
            // differently. What counts is the state of the files, checked after the loop.
            renderDocuments({redirectDoc}, path(QStringLiteral("out.tif")), work(), {});
        } catch (const AppError&) {
        }
    }
    for (const QString& f : {victim, outputVictim, secret, hidden}) {
        SCOPED_TRACE(f.toStdString());
        EXPECT_EQ(testutil::readFile(f).toStdString(), "untouched\n");
    }
    // The five entries are the three files and the two links made above. A sixth would be
    // something a document created beside them.
    EXPECT_EQ(QDir(shared.path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                  .size(),
              5);
}

// What Ghostscript inherits, seen by a stand-in that records it.
TEST_F(Render, GhostscriptGetsTheWorkFolderAndNoInheritedDescriptor) {
    const QString bin = path(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString fake = bin + QStringLiteral("/gs");
    // $0 is the path of the script, so the records land beside it as gs.env and gs.fds. With exec,
    // ls takes over the shell's process and lists the descriptors that it inherited.
    testutil::writeFile(fake,
                        "#!/bin/sh\nenv > \"$0.env\"\nexec ls -l /proc/self/fd > \"$0.fds\"\n");
    ASSERT_TRUE(QFile::setPermissions(fake, QFile::ReadOwner | QFile::ExeOwner));
    int leaked[2];
    ASSERT_EQ(::pipe(leaked), 0); // no O_CLOEXEC: inherited unless closed
    // On Linux an open pipe is listed as pipe:[inode], so the inode number identifies this very
    // pipe in the recorded listing.
    struct stat st {};
    ASSERT_EQ(::fstat(leaked[0], &st), 0);

    const QString pdf = path(QStringLiteral("one.pdf"));
    writePdf(pdf, 1);
    // Only an allow-list of the caller's environment reaches Ghostscript.
    const testutil::ScopedEnv password("AUTH_PASSWORD", "secret");
    const testutil::ScopedEnv options("GS_OPTIONS", "-dNOSAFER");
    const testutil::ScopedEnv other("FAXDESK_RENDER_TEST", "other");
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ":" + oldPath);
    expectRefused({pdf}, QStringLiteral("no page to fax"));
    qputenv("PATH", oldPath);
    ::close(leaked[0]);
    ::close(leaked[1]);

    const QByteArray env = testutil::readFile(fake + QStringLiteral(".env"));
    // The newline at the end of the searched text makes the whole value match. A folder below the
    // work folder would not pass.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"})
        EXPECT_TRUE(
            env.contains(QByteArray(QByteArray(name) + "=" + QFile::encodeName(work()) + "\n")))
            << name;
    for (const char* name : {"AUTH_PASSWORD=", "GS_OPTIONS=", "FAXDESK_RENDER_TEST="})
        EXPECT_FALSE(env.contains(name)) << name;
    const QByteArray fds = testutil::readFile(fake + QStringLiteral(".fds"));
    // ls has the folder open while it lists it, so a working listing has an entry that points into
    // /proc. Without this check an empty record would pass the next one.
    EXPECT_TRUE(fds.contains("/proc/")) << fds.constData(); // the listing works
    EXPECT_FALSE(fds.contains(QByteArray("pipe:[" + QByteArray::number(quint64(st.st_ino)) + "]")))
        << fds.constData();
}

TEST_F(Render, MissingGhostscriptIsAClearError) {
    const QString pdf = path(QStringLiteral("one.pdf"));
    writePdf(pdf, 1);
    // From here on the name path means this variable and hides the fixture's function, so the PDF
    // path is built before it. The test folder becomes the whole PATH, and it holds no gs.
    const testutil::ScopedEnv path("PATH", QFile::encodeName(dir.path()));
    expectRefused({pdf}, QStringLiteral("Ghostscript (gs) is not installed"));
}

} // namespace
