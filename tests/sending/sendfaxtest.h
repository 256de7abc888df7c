/*
 * Gives each test a small installation of its own in a temporary folder and opens the dialog on
 * it. SetUp writes the files, points the roots at them and then loads the record store, and open()
 * builds the dialog from that state. A test that needs other settings, a translation or a logo
 * must therefore write them before it calls open(). The free functions click through the cover
 * windows and turn lists and message boxes into string lists for comparing, while announce() and
 * login() rebuild the bytes expected on the wire from the same fixture values.
 */
#pragma once
// The fixture of the Send Fax dialog tests: program and user folders with the
// installation data a dialog needs, a record store, a two-page job image, and
// the units a scripted server expects.

#include "abook.h"
#include "addressbook.h"
#include "covernote.h"
#include "cvpage.h"
#include "dialogs.h"
#include "faxstore.h"
#include "formbuilder.h"
#include "inilang.h"
#include "peers.h"
#include "radiogroup.h"
#include "roots.h"
#include "sendfax.h"
#include "settin.h"
#include "settings.h"
#include "testutil.h"
#include "text_cv.h"
#include "tiffutil.h"
#include "windowtest.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <vector>

// This value names the job image and closes the announcement, so both must keep using the one
// constant.
inline const QString kCorr = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

inline QByteArray line(const QByteArray& text) {
    return text + "\r\n";
}

inline QStringList strings(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* t : texts)
        out << QString::fromUtf8(t);
    return out;
}

inline QStringList items(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Picks a cover page as a user does: Cover Page, a kind, Note with its text,
// OK in both windows.
inline void chooseCoverWithNote(TfrmSendFax& d, int kind, const QString& noteText) {
    // The handler for the note window is registered from inside the cover handler, just before the
    // click that opens that window. The text is captured by value, so neither handler depends on
    // the caller's string.
    windowtest::whenShown<TFrmCVPage>([kind, noteText](TFrmCVPage* cover) {
        ui(*cover).CoverPageRG->button(kind)->click();
        windowtest::whenShown<TTextOnCVFrm>([noteText](TTextOnCVFrm* note) {
            ui(*note).cvTextMemo->setPlainText(noteText);
            ui(*note).OKBtn->click();
        });
        ui(*cover).TextOnCVBtn->click();
        // OK follows the Note click, so the note has been confirmed before the cover window hands
        // over its choice.
        ui(*cover).btnOK->click();
    });
    QTest::mouseClick(ui(d).CoverPageBtn, Qt::LeftButton);
}

inline QStringList texts(const QList<Dialogs::Shown>& shown) {
    QStringList out;
    for (const Dialogs::Shown& s : shown)
        out << s.text;
    return out;
}

class SendFaxDialog : public ::testing::Test {
protected:
    // A failed ASSERT here ends SetUp, and GoogleTest then skips the test body, so no test runs on
    // a half-built installation.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The closing slash matters, because paths are made by plain joining, as in program +
        // "logo.bmp".
        program = dir.filePath(QStringLiteral("program/"));
        user = dir.filePath(QStringLiteral("user/"));
        // Installation data: templates, layouts and the country list.
        const QString data = testutil::sourceDir() + QStringLiteral("/data/");
        // The data files are copied, so a test can change or lock its own without touching the
        // source tree.
        for (const char* f : {"dib/General.bmp", "dib/Urgent.bmp", "dib/Conf.bmp", "dib/donot.bmp",
                              "ini/General.ini", "ini/Urgent.ini", "ini/Conf.ini"}) {
            const QString name = QString::fromLatin1(f);
            testutil::writeFile(program + name, testutil::readFile(data + name));
        }
        testutil::writeFile(program + QStringLiteral("cprefix.txt"),
                            "United States - 1\r\nGermany - 49\r\nOther - OTHER\r\n");
        // The roots are set before the store and any dialog exist, so that settings paths lead
        // into the temporary folder.
        setRoots(program, user, dir.filePath(QStringLiteral("server")));
        QDir().mkpath(user + QStringLiteral("temp"));
        QDir().mkpath(user + QStringLiteral("fax"));
        QDir().mkpath(user + QStringLiteral("address"));
        writeProgramSettings(QStringLiteral("127.0.0.1"), false);
        // The name and password must agree with the ones login() expects.
        testutil::writeFile(user + QStringLiteral("params.ini"),
                            "[SETT]\r\nNAME=Ann Sender\r\nUSERNAME=demo\r\nPASSW=demo\r\n");
        store = std::make_unique<FaxStore>(user + QStringLiteral("fax/faxdata.xml"));
        store->loadFaxData();

        image = user + QStringLiteral("temp/") + kCorr + QStringLiteral(".TIF");
        writeImage(image, 2);
    }
    void TearDown() override {
        // The dialog was given a reference to the store, so it goes first. The translation is
        // shared by the whole process and would otherwise carry over into the next test.
        dialog.reset();
        SetCurrentTranslation(nullptr);
    }

    // Replaces the whole file. Further sections go in extra, each line with its own CR LF, and the
    // text must fit Latin-1.
    void writeProgramSettings(const QString& server, bool tls, const QString& extra = {}) {
        testutil::writeFile(
            program + QStringLiteral("ini/params.ini"),
            (QStringLiteral("[COMM]\r\nSERVERIP=%1\r\nSSL=%2\r\n").arg(server).arg(tls ? 1 : 0) +
             extra)
                .toLatin1());
    }

    // Pages of 1728 x rows pixels, uncompressed; rows 0 gives small pages with ink.
    static void writeImage(const QString& path, int pages, uint32_t rows = 0) {
        std::vector<tiffutil::PageToWrite> specs;
        for (int i = 0; i < pages; ++i) {
            tiffutil::PageToWrite p;
            p.width = 1728;
            p.height = rows ? rows : 40 + i;
            // Every seventh pixel along a row is ink, shifted by the page index: the first row
            // starts its ink at x = 0 on page 0 and at x = 6 on page 1. With heights of 40 and 41
            // rows the pages can be told apart.
            if (!rows)
                p.ink = [i](uint32_t x, uint32_t y) { return (x + y + i) % 7 == 0; };
            specs.push_back(p);
        }
        tiffutil::writeTiff(path, specs);
    }

    // A new-job dialog, shown (not modal: Send returns when the exchange ends).
    TfrmSendFax& open(quint16 port = 0) {
        // The new dialog is built before the assignment destroys the old one, so both exist for a
        // moment. References from an earlier open() are dead afterwards.
        dialog = std::make_unique<TfrmSendFax>(
            *store,
            SendFaxRequest{
                .imagePath = image, .correlation = kCorr, .port = port, .checkPagesOnShow = false},
            nullptr);
        dialog->show();
        return *dialog;
    }

    // The exact units a one-recipient exchange without a cover page sends.
    static QByteArray announce(const QByteArray& subject, const QList<QByteArray>& entries,
                               int pages) {
        // For one entry 1123@Ann and two pages this gives the subject line, 00 00 00 01, the entry
        // line, 00 00 00 02 and the correlation line.
        QByteArray b = line(subject) + peers::be32(static_cast<int>(entries.size()));
        for (const QByteArray& e : entries)
            b += line(e);
        return b + peers::be32(pages) + line(kCorr.toLatin1());
    }
    static QByteArray login() { return line("START_NEW_VER6") + line("demo") + line("demo"); }

    // Members are destroyed in reverse order, so the folder, declared first, is removed after the
    // store and the dialog are gone.
    QTemporaryDir dir;
    QString program, user, image;
    std::unique_ptr<FaxStore> store;
    std::unique_ptr<TfrmSendFax> dialog;
};
