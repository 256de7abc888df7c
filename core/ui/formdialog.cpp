/*
 * Runs a dialog's show sequence: its position first, then FormShow inside the guard, then
 * QDialog's own handling.
 */
#include "formdialog.h"

#include "guard.h"
#include "translateforms.h"

#include <QScreen>
#include <QShowEvent>

FormDialog::FormDialog(QWidget* parent, Qt::WindowFlags flags, Placement placement)
    : QDialog(parent, flags), m_placement(placement) {}

void FormDialog::FormShow() {
    applyTranslationOnShow(this);
}

void FormDialog::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        // rect() is in the dialog's own coordinates, so subtracting its centre turns the screen's
        // centre into the dialog's top-left corner.
        if (m_placement == Placement::ScreenCentre)
            if (const QScreen* s = screen())
                move(s->availableGeometry().center() - rect().center());
        guarded(this, [this] { FormShow(); });
    }
    // Places the dialog beside its opener when nothing above placed it.
    QDialog::showEvent(event);
}
