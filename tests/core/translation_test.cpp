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

class Translation : public ::testing::Test {
protected:
    QTemporaryDir dir;
    void SetUp() override { setRoots(dir.path(), dir.filePath(QStringLiteral("user")), QString()); }
    void TearDown() override { SetCurrentTranslation(nullptr); }
    void writeTranslation(const QByteArray& text) {
        testutil::writeFile(dir.filePath(QStringLiteral("translation.ini")), text);
    }
};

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
        QPixmap pixmap(4, 4);
        pixmap.fill(Qt::black);
        picture->setPixmap(pixmap);
        emptyMemo->setObjectName(QStringLiteral("cvTextMemo"));
    }
};

TEST_F(Translation, WindowKeysByObjectName) {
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
    EXPECT_EQ(w.group->items(), (QStringList{QStringLiteral("a"), QStringLiteral("Dringend")}));
    EXPECT_EQ(w.combo->itemText(0), QStringLiteral("Deutschland"));
    EXPECT_EQ(w.combo->count(), 2);
}

TEST_F(Translation, RemovedFileRestoresEnglishMessagesAtTheNextShow) {
    writeTranslation("[Misc]\nCloseApplication=Beenden?\n");
    Window w;
    applyTranslationOnShow(&w);
    EXPECT_EQ(TranslatedMessage(Msg::CloseApplication), QStringLiteral("Beenden?"));
    EXPECT_EQ(TranslatedMessage(Msg::DeleteFax), QString::fromUtf8(Msg::DeleteFax.defaultText));

    QFile::remove(dir.filePath(QStringLiteral("translation.ini")));
    applyTranslationOnShow(&w);
    EXPECT_EQ(TranslatedMessage(Msg::CloseApplication),
              QString::fromUtf8(Msg::CloseApplication.defaultText));
}

TEST_F(Translation, LineBreakMarker) {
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
        SetCurrentTranslation(std::make_shared<const IniDocument>(IniDocument::fromText(
            QStringLiteral("[Misc]\nDeleteFax=") + QString::fromUtf8(c.value))));
        EXPECT_EQ(TranslatedMessage(Msg::DeleteFax).toStdString(), std::string(c.expected))
            << c.value;
    }
    SetCurrentTranslation(nullptr);
    EXPECT_EQ(TranslatedMessage(QStringLiteral("default"), QStringLiteral("Any")),
              QStringLiteral("default"));
}

} // namespace
