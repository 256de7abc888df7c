/*
 * Keeps item indexes and button ids the same: setItems gives each button its position as id, so
 * checkedId, the button lookup and idToggled need no translation between them.
 */
#include "radiogroup.h"

#include <QRadioButton>
#include <QVBoxLayout>

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent), m_layout(new QVBoxLayout(this)) {
    m_group.setExclusive(true);
    connect(&m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // Moving the selection toggles two buttons, one off and one on. Passing on the second
        // alone gives one signal per change, and none when the selection is cleared.
        if (checked)
            emit itemIndexChanged(id);
    });
}

void RadioGroup::setItems(const QStringList& items) {
    const auto old = m_group.buttons();
    for (QAbstractButton* b : old) {
        m_group.removeButton(b);
        delete b;
    }
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        m_group.addButton(b, i);
        m_layout->addWidget(b);
    }
}

QStringList RadioGroup::items() const {
    QStringList result;
    for (int i = 0; i < count(); ++i)
        result.append(button(i)->text());
    return result;
}

int RadioGroup::count() const {
    return int(m_group.buttons().size());
}

void RadioGroup::setItemText(int index, const QString& text) {
    if (auto* b = button(index))
        b->setText(text);
}

int RadioGroup::itemIndex() const {
    return m_group.checkedId();
}

void RadioGroup::setItemIndex(int index) {
    if (auto* b = button(index)) {
        b->setChecked(true);
    } else if (auto* checked = m_group.checkedButton()) {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for
        // this one call.
        m_group.setExclusive(false);
        checked->setChecked(false);
        m_group.setExclusive(true);
    }
}

QRadioButton* RadioGroup::button(int index) const {
    return qobject_cast<QRadioButton*>(m_group.button(index));
}
