// The cabinet window's toolbar actions: resend, delete, export, view the fax,
// its pages or its cover note, and the settings. Each action but Settings holds
// the status timer while it runs (beginAction).

#include "correlation.h"
#include "covernote.h"
#include "dialogs.h"
#include "errors.h"
#include "guard.h"
#include "inilang.h"
#include "pageswindow.h"
#include "queue.h"
#include "scopeexit.h"
#include "sendfax.h"
#include "settin.h"
#include "settings.h"
#include "text_cv.h"

#include <QAction>
#include <memory>

bool TfrmQueue::haveCredentials() {
    if (hasCredentials(readUserSettings()))
        return true;
    {
        TfrmSettings settings(this);
        settings.exec();
    }
    return hasCredentials(readUserSettings());
}

void TfrmQueue::execSendFaxDialog(const SendFaxRequest& request) {
    TfrmSendFax dialog(m_store, request, this);
    // Hidden only where the notification area can bring the cabinet back.
    if (m_trayAvailable)
        connect(&dialog, &TfrmSendFax::sendPressed, this, &QWidget::hide);
    dialog.exec();
}

void TfrmQueue::ResendButtonClick() {
    const auto action = beginAction();
    const QString correlation = selectedCorrelation();
    if (correlation.isEmpty()) {
        askForSelection();
        return;
    }
    // The resend reads the fax's files by its correlation: a damaged record
    // (not 32 hexadecimal digits) names no file.
    if (!isValidCorrelation(correlation)) {
        Dialogs::message(this, Dialogs::Icon::Warning, QString(),
                         TranslatedMessage(Msg::ResendDamaged));
        return;
    }
    // The cabinet cannot be brought up while the Send Fax dialog is open.
    m_ui.Show1->setEnabled(false);
    const auto showAgain = onScopeExit([this] { m_ui.Show1->setEnabled(true); });
    // Still no credentials: the resend is dropped without a message.
    if (!haveCredentials())
        return;
    execSendFaxDialog({.correlation = correlation, .resend = true});
}

void TfrmQueue::DeleteAllButtonClick() {
    if (!m_store.isOpen())
        return;
    const auto action = beginAction();
    if (Dialogs::message(this, Dialogs::Icon::Question, QString(),
                         TranslatedMessage(Msg::DeleteRows),
                         {Dialogs::Button::Yes, Dialogs::Button::No}) != Dialogs::Button::Yes)
        return;
    // The reload restarts the hide timer: the window hides 50 ms later.
    m_store.deleteAll();
    fillFaxList();
}

void TfrmQueue::btnDeleteFaxClick() {
    if (!m_store.isOpen())
        return;
    const auto action = beginAction();
    const QString correlation = selectedCorrelation();
    if (correlation.isEmpty()) {
        askForSelection();
        return;
    }
    if (Dialogs::message(this, Dialogs::Icon::Question, QString(),
                         TranslatedMessage(Msg::DeleteFax),
                         {Dialogs::Button::Yes, Dialogs::Button::No}) != Dialogs::Button::Yes)
        return;
    m_store.deleteByCorrelation(correlation, showWriteFailure(this));
    fillFaxList();
}

void TfrmQueue::ExportButtonClick() {
    if (!m_store.isOpen())
        return;
    const auto action = beginAction();
    // The dialog adds ".xls" to a name without a suffix before it asks about
    // replacing a file, so the question is about the file written.
    const QString chosen = Dialogs::getSaveFileName(
        this, TranslatedMessage(Msg::FileDialogSaveToFile), QString(),
        fileFilter({{Msg::FilterExcelFiles, "*.xls"}, {Msg::FilterAllFiles, "*.*"}}),
        QStringLiteral("xls"));
    if (chosen.isEmpty())
        return;
    m_store.exportRecords(
        chosen,
        [captions = StatusCaptions::load()](const QList<FaxRecord>& inSubmissionOrder) {
            return exportBytes(inSubmissionOrder, captions);
        },
        showWriteFailure(this));
}

void TfrmQueue::btnViewFaxClick() {
    const auto action = beginAction();
    const QString correlation = selectedCorrelation();
    if (correlation.isEmpty()) {
        askForSelection();
        return;
    }
    const std::optional<QString> image = jobFilePath(correlation, JobFile::Image);
    if (!image) {
        Dialogs::message(this, Dialogs::Icon::Warning, QString(),
                         TranslatedMessage(Msg::ImageDamaged));
        return;
    }
    // A missing image: the desktop's own reaction only.
    Dialogs::openWithShell(*image);
}

void TfrmQueue::btnViewPagesClick() {
    const QString correlation = selectedCorrelation();
    if (correlation.isEmpty()) {
        const auto action = beginAction();
        askForSelection();
        return;
    }
    const std::optional<QString> image = jobFilePath(correlation, JobFile::Image);
    if (!image)
        throw AppError(TranslatedMessage(Msg::ImageDamaged));
    // A window of its own beside the cabinet; a missing image is reported.
    auto pages = std::make_unique<TfrmPages>(this);
    pages->setAttribute(Qt::WA_DeleteOnClose);
    pages->openFax(*image);
    pages.release()->show();
}

void TfrmQueue::btnViewCPClick() {
    const auto action = beginAction();
    const QString correlation = selectedCorrelation();
    if (correlation.isEmpty()) {
        askForSelection();
        return;
    }
    // No note file (or a damaged record that names none): an empty box.
    QStringList lines;
    if (const std::optional<QString> note = jobFilePath(correlation, JobFile::CoverNote))
        lines = readCoverNote(*note).value_or(QStringList());
    TTextOnCVFrm viewer(this);
    viewer.setNoteLines(lines);
    viewer.exec();
}

void TfrmQueue::btnSettingsClick() {
    // The status timer keeps running.
    ++m_modalDepth;
    const auto done = onScopeExit([this] { --m_modalDepth; });
    TfrmSettings settings(this);
    settings.exec();
}
