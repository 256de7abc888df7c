/*
 * Operates the cover page selection window and its note editor the way a user does and checks the
 * choice that comes back. The index of the radio button is the kind of cover page, 0 meaning none.
 * Picking one changes the preview and the note button at once, but the stored choice only follows
 * on OK. Calls that open a window return after it is closed, so whenShown has to be given the
 * user's actions beforehand. Messages to the user are collected by Dialogs, where the tests fetch
 * them with takeShown.
 */
#include "bmpimage.h"
#include "cvpage.h"
#include "dialogs.h"
#include "formbuilder.h"
#include "radiogroup.h"
#include "roots.h"
#include "testutil.h"
#include "text_cv.h"
#include "windowtest.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using windowtest::whenShown;

class CoverPageWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("dib"));
        // One small bitmap for each radio button, with "donot" for the first. They are all alike,
        // so tests tell them apart by the pixmap's key and not by its look.
        for (const char* name : {"donot", "General", "Urgent", "Conf"}) {
            QImage image(20, 20, QImage::Format_RGB32);
            image.fill(Qt::white);
            saveBmp(image, dir.filePath(QStringLiteral("dib/%1.bmp").arg(QLatin1String(name))));
        }
        setRoots(dir.path(), dir.filePath(QStringLiteral("user")), dir.path());
    }

    QTemporaryDir dir;
    // Built together with the fixture, before SetUp writes the bitmaps and sets the roots. The
    // picture it starts with is therefore not one of the 20 by 20 previews; FormContracts finds
    // one of 171 by 136.
    TFrmCVPage w;
};

TEST_F(CoverPageWindows, FormContracts) {
    EXPECT_EQ(w.objectName(), QStringLiteral("FrmCVPage"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Cover Page Selection"));
    EXPECT_EQ(w.size(), QSize(364, 198));
    EXPECT_EQ(ui(w).CoverPageRG->title(), QStringLiteral(" Cover Page "));
    EXPECT_EQ(ui(w).CoverPageRG->items(),
              QStringList({"Do not send", "General", "Urgent !", "Confidential !"}));
    EXPECT_EQ(ui(w).CoverPageRG->itemIndex(), 0);
    EXPECT_EQ(ui(w).gbPreview->title(), QStringLiteral(" Preview "));
    EXPECT_EQ(ui(w).ImagePreview->size(), QSize(162, 160));
    EXPECT_EQ(ui(w).ImagePreview->pixmap().size(), QSize(171, 136)); // the crossed picture
    EXPECT_EQ(ui(w).TextOnCVBtn->text(), QStringLiteral("Text On Coverpage"));
    // Without a cover page there is nothing to write on, and the window starts with "Do not send".
    EXPECT_FALSE(ui(w).TextOnCVBtn->isEnabled());
    EXPECT_TRUE(ui(w).btnOK->isDefault());
    windowtest::expectLaidOut(w);
    windowtest::expectTextsFit(w);
    windowtest::expectNamedForScreenReaders(w);

    TTextOnCVFrm n;
    EXPECT_EQ(n.objectName(), QStringLiteral("TextOnCVFrm"));
    EXPECT_EQ(n.windowTitle(), QStringLiteral("Text on Cover Page"));
    EXPECT_EQ(n.size(), QSize(420, 338));
    windowtest::expectLaidOut(n);
    windowtest::expectTextsFit(n);
    windowtest::expectNamedForScreenReaders(n);
    EXPECT_EQ(ui(n).lblCoverPageNotes->buddy(), ui(n).cvTextMemo);
    EXPECT_EQ(ui(n).cvTextMemo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(ui(n).lblCoverPageNotes->text(), QStringLiteral("Cover Page Notes"));
    EXPECT_EQ(ui(n).OKBtn->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ui(n).OKBtn->isDefault());
}

// Both cover windows open centred on the screen, wherever their opener is.
TEST_F(CoverPageWindows, OpenCentredOnTheScreen) {
    QWidget opener;
    // The opener is small and sits in the screen's corner, so a window centred on it would end up
    // in another place than one centred on the screen.
    opener.setGeometry(0, 0, 200, 100);
    opener.show();
    TFrmCVPage selection(&opener);
    TTextOnCVFrm note(&opener);
    for (QDialog* window : {static_cast<QDialog*>(&selection), static_cast<QDialog*>(&note)}) {
        SCOPED_TRACE(window->objectName().toStdString());
        window->show();
        // The window's own centre must fall on the centre of the usable screen area. For the
        // selection window of 364 by 198 that centre is (181, 98), so its corner lies that far to
        // the left of and above the screen's centre.
        EXPECT_EQ(window->pos(),
                  window->screen()->availableGeometry().center() - window->rect().center());
        window->hide();
    }
}

TEST_F(CoverPageWindows, NoteButtonFollowsTheSelection) {
    // The window starts at index 0 and each step picks another index than the one before, so every
    // step has to load a new preview.
    const struct {
        int index;
        bool enabled;
    } steps[] = {{2, true}, {1, true}, {0, false}, {3, true}, {0, false}};
    for (const auto& s : steps) {
        // Every newly loaded pixmap has its own cache key, which shows the reload although the
        // bitmaps look the same.
        const qint64 before = ui(w).ImagePreview->pixmap().cacheKey();
        ui(w).CoverPageRG->setItemIndex(s.index);
        EXPECT_EQ(ui(w).TextOnCVBtn->isEnabled(), s.enabled) << s.index;
        EXPECT_NE(ui(w).ImagePreview->pixmap().cacheKey(), before) << s.index;
        EXPECT_EQ(w.choice().kind, 0) << "only OK changes the choice";
    }
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
}

TEST_F(CoverPageWindows, OkTakesTheChoiceTheCloseBoxDoesNot) {
    const QStringList note{QStringLiteral("kept")};
    whenShown<TFrmCVPage>([&](TFrmCVPage*) {
        ui(w).CoverPageRG->button(2)->click();
        ui(w).btnOK->click();
    });
    // Does not return until the actions above have closed the window. Button 2 and OK turn kind 0
    // into 2, and the note passes through unchanged.
    CoverChoice choice = w.edit({0, note});
    EXPECT_EQ(choice, (CoverChoice{2, note}));

    whenShown<TFrmCVPage>([&](TFrmCVPage*) {
        ui(w).CoverPageRG->button(1)->click();
        w.close();
    });
    // The close box drops the new pick: kind 1 was selected, but the choice handed in comes back.
    choice = w.edit(choice);
    EXPECT_EQ(choice, (CoverChoice{2, note}));
    EXPECT_EQ(ui(w).CoverPageRG->itemIndex(), 1); // the last choice is still shown
}

TEST_F(CoverPageWindows, NoteEditorGivesItsLinesBackHoweverClosed) {
    w.setChoice({1, {QStringLiteral("first"), QStringLiteral("second")}});
    const struct {
        const char* how;
        QString typed;
        QStringList expected;
    } cases[] = {
        {"OK", QStringLiteral("\nthird"), {"first", "second", "third"}},
        {"close box", QStringLiteral("!"), {"first", "second", "third!"}},
    };
    // The cases build on each other: the second starts with the three lines the first one left, so
    // "!" at the end makes "third!". Unlike the selection window, the editor keeps what was typed
    // when it is closed by its close box.
    for (const auto& c : cases) {
        QStringList seen;
        whenShown<TTextOnCVFrm>([&](TTextOnCVFrm* n) {
            seen = QStringList(ui(*n).cvTextMemo->toPlainText().split(u'\n'));
            // Without this the text would go in at the start, where the cursor stands after the
            // note is loaded.
            ui(*n).cvTextMemo->moveCursor(QTextCursor::End);
            ui(*n).cvTextMemo->insertPlainText(c.typed);
            if (QLatin1String(c.how) == QLatin1String("OK"))
                ui(*n).OKBtn->click();
            else
                n->close();
        });
        // Has to be read before the click, which replaces the note.
        const QStringList before = w.choice().note;
        w.TextOnCVBtnClick();
        EXPECT_EQ(seen, before) << c.how;
        EXPECT_EQ(w.choice().note, c.expected) << c.how;
        EXPECT_EQ(w.choice().kind, 1) << c.how;
    }
}

TEST_F(CoverPageWindows, LongLinesWrapOnScreenButStayOneLine) {
    TTextOnCVFrm n;
    // 299 characters, far wider than the memo, so it is shown on several rows. Those rows must not
    // come back as separate lines.
    const QString longLine = QStringLiteral("word ").repeated(60).trimmed();
    n.setNoteLines({longLine, QString(), QStringLiteral("end")});
    EXPECT_EQ(n.noteLines(), QStringList({longLine, QString(), QStringLiteral("end")}));
    n.setNoteLines({});
    // An empty memo gives an empty list and not a list with one empty line.
    EXPECT_TRUE(n.noteLines().isEmpty());
}

TEST_F(CoverPageWindows, MissingPreviewIsReportedAndTheSelectionStays) {
    QFile::remove(dir.filePath(QStringLiteral("dib/Urgent.bmp")));
    // The failed load must leave the old picture in place, so its key is kept for the comparison
    // at the end.
    const qint64 before = ui(w).ImagePreview->pixmap().cacheKey();
    ui(w).CoverPageRG->setItemIndex(2);
    const QList<Dialogs::Shown> shown = Dialogs::takeShown();
    // Must stop the test on failure, because the next check reads the first entry.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("Urgent.bmp")))
        << shown[0].text.toStdString();
    EXPECT_EQ(ui(w).CoverPageRG->itemIndex(), 2);
    EXPECT_TRUE(ui(w).TextOnCVBtn->isEnabled());
    EXPECT_EQ(ui(w).ImagePreview->pixmap().cacheKey(), before);
}

TEST_F(CoverPageWindows, TranslationIsAppliedAtEachShow) {
    const QString file = dir.filePath(QStringLiteral("translation.ini"));
    // The empty value for lines[1] is deliberate: a key that is present but empty blanks its line,
    // while lines without a key stay.
    testutil::writeFile(file, "[FrmCVPage]\nFrmCVPage.Caption=Deckblatt\n"
                              "FrmCVPage.CoverPageRG.items[1]=Allgemein\n"
                              "FrmCVPage.TextOnCVBtn.Caption=Notiz\n"
                              "[TextOnCVFrm]\nTextOnCVFrm.lblCoverPageNotes.Caption=Notizen\n"
                              "TextOnCVFrm.cvTextMemo.lines[1]=\n");
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Deckblatt"));
    EXPECT_EQ(ui(w).CoverPageRG->items()[1], QStringLiteral("Allgemein"));
    // Only item 1 has a key, so its neighbour keeps the English text.
    EXPECT_EQ(ui(w).CoverPageRG->items()[2], QStringLiteral("Urgent !"));
    EXPECT_EQ(ui(w).TextOnCVBtn->text(), QStringLiteral("Notiz"));
    w.hide();
    TTextOnCVFrm n;
    // Filled before the window is shown, so the translation meets the user's own note. The middle
    // line is blanked but still counts, which leaves three lines.
    n.setNoteLines({QStringLiteral("keep"), QStringLiteral("blanked"), QStringLiteral("kept")});
    n.show();
    EXPECT_EQ(ui(n).lblCoverPageNotes->text(), QStringLiteral("Notizen"));
    EXPECT_EQ(n.noteLines(), QStringList({"keep", "", "kept"}));
    n.hide();
    QFile::remove(file);
}

} // namespace
