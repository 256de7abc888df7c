// Shows the windows of faxdesk one after another on the display it runs on and
// saves a picture of each, with the frame the window manager draws, for the
// README. scripts/screenshots.sh runs it under a virtual X server with a
// window manager and a notification area, over a prepared user folder.
//
//   faxdesk_screens <folder> [<fax image>]   writes <folder>/<window>.png
//
// With a fax image, also the Send Fax dialog with the pre-flight check's
// findings on that image and the page preview of it.

#include "abook.h"
#include "addaddr.h"
#include "contactimport.h"
#include "cvpage.h"
#include "dialogs.h"
#include "faxlistmodel.h"
#include "importpreview.h"
#include "inilang.h"
#include "pageswindow.h"
#include "platform.h"
#include "queue.h"
#include "radiogroup.h"
#include "roots.h"
#include "sendfax.h"
#include "settin.h"
#include "text_cv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

QDir outFolder;
int failures = 0;

// Runs the event loop for `ms` milliseconds (paint, window manager round trips).
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void save(const QPixmap& picture, const char* name) {
    const QString file = outFolder.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    if (picture.isNull() || !picture.save(file, "PNG")) {
        std::fprintf(stderr, "faxdesk_screens: no picture of %s\n", name);
        ++failures;
        return;
    }
    std::printf("%s\n", file.toLocal8Bit().constData());
}

// The window with its frame, as it is on the screen.
void shoot(QWidget* w, const char* name) {
    w->show();
    w->raise();
    w->activateWindow();
    settle(700);
    const QRect frame = w->frameGeometry();
    save(w->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()), name);
}

void shootScreen(const char* name) {
    QScreen* screen = QGuiApplication::primaryScreen();
    save(screen->grabWindow(0), name);
}

// The cabinet with its first record selected, then a balloon in the tray.
void shootCabinet(TfrmQueue& queue) {
    queue.show();
    settle(500); // the cabinet goes to the tray 50 ms after it is shown
    queue.controls().Show1->trigger();
    if (queue.parts().faxList->rowCount() > 0)
        queue.controls().ListView1->selectRow(0);
    shoot(&queue, "cabinet");

    Dialogs::showBalloon(queue.controls().TrayIcon, nullptr,
                         TranslatedMessage(Msg::FaxFinished).arg(StatusCaptions::load().caption(1)),
                         QStringLiteral("4930123456@Ann Lee"), 10000);
    settle(1500);
    shootScreen("tray-balloon");
}

void shootSendFax(TfrmQueue& queue) {
    TfrmSendFax send(*queue.parts().store, {}, &queue);
    send.addRecipient(QStringLiteral("4930123456@Ann Lee"));
    send.addRecipient(QStringLiteral("33142685300@Bureau Paris"));
    shoot(&send, "send-fax");
    send.hide();
}

// The Send Fax dialog with the check's findings on a fax image, and the page
// preview of it with a cover page.
void shootFindingsAndPages(TfrmQueue& queue, const QString& faxImage) {
    TfrmSendFax send(*queue.parts().store, {.imagePath = faxImage}, &queue);
    send.addRecipient(QStringLiteral("4930123456@Ann Lee"));
    send.show(); // starts the check; its findings come into the status list
    settle(2000);
    shoot(&send, "send-fax-check");
    send.setCoverChoice({1, {}}); // General: the cover page goes first
    send.controls().PagesButton->click();
    if (auto* pages = send.findChild<TfrmPages*>()) {
        settle(1500);
        pages->showPage(3); // the small print, after the cover page and the letter
        shoot(pages, "pages");
        pages->close();
    }
    send.hide();
}

// Settings, the address book, a contact, the cover page choice and its note.
void shootSmallWindows(TfrmQueue& queue) {
    {
        TfrmSettings settings(&queue);
        shoot(&settings, "settings");
    }
    {
        TfrmABook book(&queue);
        shoot(&book, "address-book");
    }
    {
        TfrmAddContact contact(&queue);
        shoot(&contact, "add-contact");
    }
    {
        // A spreadsheet's contacts as the import reads them against the book.
        const QString csv = QStringLiteral(
            "Vorname;Nachname;Firma;Telefax;E-Mail\n"
            "Jürgen;Groß;\"Groß & Söhne, Lager\";+49 (40) 555-0101;jg@gross.example\n"
            "Marie;Dubois;Atelier Dubois;+33 1 42 68 53 01;\n"
            "Test;Number;;+1 555 010 0199;\n"
            "Ines;Roth;Roth GmbH;;ines@roth.example\n"
            "Hans;Weber;;030-CALL-WEBER;\n"
            "Carmen;López;\"Exportaciones\nLópez\";+34 91 123 45 67;\n"
            "marie;DUBOIS;Atelier Dubois;+33 (1) 42 68 53 01;\n");
        AddressBook book;
        book.read();
        TfrmImportPreview preview(applyImportRules(csvContacts(csv), book.lines(), book.encoding()),
                                  &queue);
        shoot(&preview, "import-preview");
    }
    {
        TFrmCVPage cover(&queue);
        cover.show();
        cover.showKind(1); // General, with its preview
        shoot(&cover, "cover-page");
        cover.hide();
    }
    TTextOnCVFrm note(&queue);
    note.show();
    note.setNoteLines({QStringLiteral("Dear Ms Lee,"), QString(),
                       QStringLiteral("please find our offer attached."),
                       QStringLiteral("Prices are valid until 31 January."), QString(),
                       QStringLiteral("Robin Meyer")});
    shoot(&note, "cover-note");
    note.hide();
}

} // namespace

int main(int argc, char** argv) {
    platform::prepareWorkerThreads();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Fax File Cabinet"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: faxdesk_screens <folder> [<fax image>]\n");
        return 2;
    }
    outFolder = QDir(QString::fromLocal8Bit(argv[1]));
    outFolder.mkpath(QStringLiteral("."));
    initRoots(QCoreApplication::applicationFilePath());

    // The notification area may come up after us.
    QElapsedTimer wait;
    wait.start();
    while (!QSystemTrayIcon::isSystemTrayAvailable() && wait.elapsed() < 10000)
        settle(100);

    TfrmQueue queue;
    shootCabinet(queue);
    shootSendFax(queue);
    if (argc == 3)
        shootFindingsAndPages(queue, QString::fromLocal8Bit(argv[2]));
    shootSmallWindows(queue);
    queue.canClose = true;
    return failures == 0 ? 0 : 1;
}
