// Window translation by object name and the message lookup.
#include "formbuilder.h"
#include "inilang.h"
#include "radiogroup.h"
#include "roots.h"
#include "testutil.h"
#include "translateforms.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// Every test works in its own temporary program folder, so the translation.ini it writes there is
// the one the lookup finds. The current translation is held outside the fixture, so TearDown has
// to drop it; otherwise the strings of one test would answer the message lookups of the next.
class Translation : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The temporary folder is new for each test, so the roots have to be set again each time. The
    // first argument must be the folder writeTranslation writes to.
    void SetUp() override { setRoots(dir.path(), dir.filePath(QStringLiteral("user")), QString()); }
    void TearDown() override { SetCurrentTranslation(nullptr); }
    void writeTranslation(const QByteArray& text) {
        testutil::writeFile(dir.filePath(QStringLiteral("translation.ini")), text);
    }
};

// The object names set in the constructor form the translation keys, not the member names: button
// is reached as frmABook.NewButton.Caption. The controls are children of the dialog, which deletes
// them, so nothing here frees them.
struct Window : QDialog {
    QPushButton* button = new QPushButton(QStringLiteral("&New"), this);
    QPlainTextEdit* memo = new QPlainTextEdit(this);
    RadioGroup* group = new RadioGroup(this);
    QComboBox* combo = new QComboBox(this);
    QLabel* label = new QLabel(QStringLiteral("Label"), this);
    PictureLabel* picture = new PictureLabel(this);
    QPlainTextEdit* emptyMemo = new QPlainTextEdit(this);
    Window() {
        setObjectName(QStringLiteral("frmABook"));
        setWindowTitle(QStringLiteral("Address Book"));
        button->setObjectName(QStringLiteral("NewButton"));
        memo->setObjectName(QStringLiteral("Memo1"));
        memo->setPlainText(QStringLiteral("one\ntwo\nthree"));
        group->setObjectName(QStringLiteral("CoverPageRG"));
        group->setItems({QStringLiteral("a"), QStringLiteral("b")});
        combo->setObjectName(QStringLiteral("CountryCB"));
        combo->addItems({QStringLiteral("x"), QStringLiteral("y")});
        label->setObjectName(QStringLiteral("Label1"));
        picture->setObjectName(QStringLiteral("Image1"));
        // The label needs a real picture, because setting a text on a QLabel throws its pixmap
        // away. A Caption key wrongly applied to the picture would therefore show up as a lost
        // pixmap.
        QPixmap pixmap(4, 4);
        pixmap.fill(Qt::black);
        picture->setPixmap(pixmap);
        emptyMemo->setObjectName(QStringLiteral("cvTextMemo"));
    }
};

TEST_F(Translation, WindowKeysByObjectName) {
    // One file holds the keys that apply next to those that must do nothing, so a key that hits
    // the wrong control also fails the test.
    writeTranslation("[frmABook]\n"
                     "frmABook.Caption=Adressbuch\n"
                     "frmABook.NewButton.Caption=Neu\n"
                     "frmABook.NewButton.Hint=Neuer Kontakt\n"
                     "frmABook.Label1.Caption=\n"           // empty: unchanged
                     "frmABook.Memo1.lines[0]=\n"           // present and empty: blanked
                     "frmABook.Memo1.lines[1]=fsdef\n"      // exactly fsdef: unchanged
                     "frmABook.Memo1.lines[7]=beyond\n"     // beyond the lines: ignored
                     "frmABook.cvTextMemo.lines[0]=Hello\n" // an empty box has no line 0
                     "frmABook.Image1.Caption=Logo\n"       // a picture has no caption
                     "frmABook.Image1.Hint=Our logo\n"
                     "frmABook.CoverPageRG.items[1]=Dringend\n"
                     "frmABook.CountryCB.items[0]=Deutschland\n"
                     "frmABook.Missing.Caption=ignored\n");
    Window w;
    // Called directly, without showing the window, so only the translation step is under test.
    applyTranslationOnShow(&w);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Adressbuch"));
    EXPECT_EQ(w.button->text(), QStringLiteral("Neu"));
    EXPECT_EQ(w.button->toolTip(), QStringLiteral("Neuer Kontakt"));
    EXPECT_EQ(w.label->text(), QStringLiteral("Label"));
    EXPECT_EQ(w.memo->toPlainText(), QStringLiteral("\ntwo\nthree"));
    EXPECT_TRUE(w.emptyMemo->toPlainText().isEmpty());
    EXPECT_TRUE(w.picture->text().isEmpty());
    EXPECT_FALSE(w.picture->pixmap().isNull());
    EXPECT_EQ(w.picture->toolTip(), QStringLiteral("Our logo"));
    // Item 0 has no key and keeps its text, so items are replaced one by one and not as a whole
    // list.
    EXPECT_EQ(w.group->items(), (QStringList{QStringLiteral("a"), QStringLiteral("Dringend")}));
    EXPECT_EQ(w.combo->itemText(0), QStringLiteral("Deutschland"));
    // The text is replaced in place; adding the translated item would have made three.
    EXPECT_EQ(w.combo->count(), 2);
}

TEST_F(Translation, RemovedFileRestoresEnglishMessagesAtTheNextShow) {
    // Only one message has a key here, so the first call also shows that a message without one
    // falls back to its own default text.
    writeTranslation("[Misc]\nCloseApplication=Beenden?\n");
    Window w;
    applyTranslationOnShow(&w);
    EXPECT_EQ(TranslatedMessage(Msg::CloseApplication), QStringLiteral("Beenden?"));
    EXPECT_EQ(TranslatedMessage(Msg::DeleteFax), QString::fromUtf8(Msg::DeleteFax.defaultText));

    QFile::remove(dir.filePath(QStringLiteral("translation.ini")));
    // The translation from the first call is still current at this point. The second call has to
    // notice that the file is gone and drop it, instead of keeping the last good one.
    applyTranslationOnShow(&w);
    EXPECT_EQ(TranslatedMessage(Msg::CloseApplication),
              QString::fromUtf8(Msg::CloseApplication.defaultText));
}

TEST_F(Translation, LineBreakMarker) {
    // The marker *|* turns into CR LF wherever it stands, also at the start or the end. Two
    // markers back to back give one break, not two: "*|**|*text" becomes CR LF and "text".
    struct Case {
        const char* value;
        const char* expected;
    } cases[] = {
        {"one*|*two*|*three", "one\r\ntwo\r\nthree"},
        {"text*|*", "text\r\n"},
        {"*|*text", "\r\ntext"},
        {"*|**|*text", "\r\ntext"},
        {"no marker", "no marker"},
    };
    for (const Case& c : cases) {
        // The document is parsed from memory and made current directly, so neither a file nor a
        // window takes part.
        SetCurrentTranslation(std::make_shared<const IniDocument>(IniDocument::fromText(
            QStringLiteral("[Misc]\nDeleteFax=") + QString::fromUtf8(c.value))));
        EXPECT_EQ(TranslatedMessage(Msg::DeleteFax).toStdString(), std::string(c.expected))
            << c.value;
    }
    // With no current translation the lookup returns the default passed as its first argument,
    // whatever the key.
    SetCurrentTranslation(nullptr);
    EXPECT_EQ(TranslatedMessage(QStringLiteral("default"), QStringLiteral("Any")),
              QStringLiteral("default"));
}

// Damaged or hostile translation files: the window still shows, a bad value is
// cut or ignored.
TEST_F(Translation, BadFilesNeverBreakTheWindow) {
    // Must stay longer than IniDocument::kMaxValueLength, or the first case would have nothing to
    // cut.
    const QByteArray longValue(10000, 'x');
    // In the line break case "Adress*|*buch" is cut to "Adress". "*|*Neu" is cut to nothing, and
    // an empty caption leaves "&New" alone. The tool tip keeps its break, but as a bare LF. In the
    // last case the length 24 keeps the zero bytes in the array: two mark bytes and eleven
    // characters of two bytes each. The added "x" is then half a character.
    struct Case {
        const char* what;
        QByteArray file;
        QString title;  // the window's title afterwards
        QString button; // the New button's text afterwards
        QString hint;   // its tool tip afterwards
    } cases[] = {
        {"a value of 10,000 characters is cut",
         "[frmABook]\nfrmABook.NewButton.Caption=" + longValue, u"Address Book"_s,
         QString(IniDocument::kMaxValueLength, u'x'), QString()},
        {"a line break in a caption ends it; a tip keeps it",
         "[frmABook]\nfrmABook.Caption=Adress*|*buch\nfrmABook.NewButton.Caption=*|*Neu\n"
         "frmABook.NewButton.Hint=Neuer*|*Kontakt",
         u"Adress"_s, u"&New"_s, u"Neuer\nKontakt"_s},
        {"keys of controls that do not exist",
         "[frmABook]\nfrmABook.Nothing.Caption=x\n"
         "frmABook.NewButton.Nothing=y\nfrmNone.Caption=z",
         u"Address Book"_s, u"&New"_s, QString()},
        {"half a UTF-8 byte-order mark", "\xEF\xBB[frmABook]\nfrmABook.Caption=Adressbuch",
         u"Address Book"_s, u"&New"_s, QString()},
        {"a UTF-16 mark before 8-bit text", "\xFF\xFE[frmABook]\nfrmABook.Caption=Adressbuch\n",
         u"Address Book"_s, u"&New"_s, QString()},
        {"a UTF-16 text cut in the middle of a character",
         QByteArray("\xFF\xFE[\0f\0r\0m\0A\0B\0o\0o\0k\0]\0\n\0", 24) + "x", u"Address Book"_s,
         u"&New"_s, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeTranslation(c.file);
        // A new window for each case, so that its texts start in English and nothing is left over
        // from the case before.
        Window w;
        applyTranslationOnShow(&w);
        w.show();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.windowTitle(), c.title);
        EXPECT_EQ(w.button->text(), c.button);
        EXPECT_EQ(w.button->toolTip(), c.hint);
    }
}

} // namespace
