/*
 * Turns a form's table into live widgets in four passes over shared object names: create the
 * controls, link labels to their buddies, give screen readers a name, then chain the tab order. A
 * control's parent is looked up while the controls are being made, so a group box must stand in
 * the table before what it holds; buddies are linked later and may stand anywhere. Mistakes in the
 * table end in a std::logic_error thrown through fail(), with the widgets made so far still owned
 * by the window.
 */
#include "formbuilder.h"

#include "radiogroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <string_view>

namespace form {

namespace {

// A null text gives a null QString, so table entries may leave out their caption.
QString utf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

// Being noreturn, it can end a function that returns a value, as in makeWidget. A null name is
// shown as "(none)".
[[noreturn]] void fail(const char* what, const char* name) {
    throw std::logic_error(std::string(what) + (name ? name : "(none)"));
}

QLabel* makeLabel(const Control& c, QWidget* parent) {
    auto* l = new QLabel(utf8(c.text), parent);
    if (c.kind == Kind::FieldLabel)
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// The style sheet takes the mask as a character code, and 42 is "*".
QLineEdit* makeEdit(const Control& c, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    if (c.kind == Kind::Password) {
        e->setEchoMode(QLineEdit::Password);
        // Every character shows as "*" (the style's default mask is a dot).
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    }
    return e;
}

// The table's text is used by labels, boxes with a title, check boxes and buttons. Kinds such as
// Edit, Memo or List start empty whatever their text says.
QWidget* makeWidget(const Control& c, QWidget* parent) {
    switch (c.kind) {
    case Kind::Label:
    case Kind::FieldLabel:
        return makeLabel(c, parent);
    case Kind::Picture:
        return new PictureLabel(parent);
    case Kind::Bevel: {
        auto* f = new QFrame(parent);
        f->setFrameStyle(QFrame::Box | QFrame::Sunken);
        return f;
    }
    case Kind::GroupBox:
        return new QGroupBox(utf8(c.text), parent);
    case Kind::RadioGroup: {
        auto* g = new RadioGroup(parent);
        g->setTitle(utf8(c.text));
        return g;
    }
    case Kind::Edit:
    case Kind::Password:
        return makeEdit(c, parent);
    case Kind::Memo:
        return new QPlainTextEdit(parent);
    case Kind::CheckBox:
        return new QCheckBox(utf8(c.text), parent);
    case Kind::ComboBox: {
        auto* cb = new QComboBox(parent);
        cb->setEditable(false);
        return cb;
    }
    case Kind::List:
        return new QListWidget(parent);
    case Kind::Table:
        return new QTableView(parent);
    case Kind::Progress:
        return new QProgressBar(parent);
    case Kind::Button:
        return new QPushButton(utf8(c.text), parent);
    case Kind::ToolButton: {
        auto* b = new QToolButton(parent);
        b->setAutoRaise(true);
        // Drawn only while the window has set no icon: otherwise its name.
        b->setText(utf8(c.text));
        return b;
    }
    }
    fail("unknown kind of control ", c.name);
}

// The place of a field label whose designed text starts at textLeft: its right
// edge moves right as far as the font draws the built-in text past it.
QRect fieldLabelPlace(const Control& c, const QWidget& label) {
    QRect place = c.place;
    // QRect::right() is the last pixel inside, hence the - 1 below. A place at x 10 and 80 wide
    // ends at 89. With textLeft 30 and a text 70 wide, the text ends before 100, so the right edge
    // moves to 99; a text 50 wide would need 79, and 89 stays.
    const int textRight = c.textLeft + label.fontMetrics().horizontalAdvance(utf8(c.text));
    place.setRight(std::max(place.right(), textRight - 1));
    return place;
}

// Keeps a control's accessible name equal to its tool tip.
class NameFollowsHint : public QObject {
public:
    // The control is both parent and watched object, so the filter is deleted with it and needs no
    // other owner.
    explicit NameFollowsHint(QWidget& control) : QObject(&control) {
        control.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt sends this event after the new tool tip is stored, so toolTip() already gives the new
        // text.
        if (event->type() == QEvent::ToolTipChange)
            if (auto* w = qobject_cast<QWidget*>(watched))
                w->setAccessibleName(w->toolTip());
        // The event is passed on, so the control still handles it itself.
        return false;
    }
};

// Decides which controls must have a spoken name. A kind added to the enum but not here falls to
// the default, and its missing name goes unreported.
bool isWorkedByUser(Kind kind) {
    switch (kind) {
    case Kind::Edit:
    case Kind::Password:
    case Kind::Memo:
    case Kind::CheckBox:
    case Kind::ComboBox:
    case Kind::List:
    case Kind::Table:
    case Kind::Button:
    case Kind::ToolButton:
    case Kind::RadioGroup:
        return true;
    default:
        return false;
    }
}

// An empty caption counts as none, so such a button needs a label or a hint. Text given to other
// kinds does not count, as their widgets do not show it as a caption.
bool hasOwnCaption(const Control& c) {
    const bool kindHasCaption = c.kind == Kind::CheckBox || c.kind == Kind::Button ||
                                c.kind == Kind::ToolButton || c.kind == Kind::RadioGroup;
    return kindHasCaption && c.text && *c.text;
}

// The label of the table whose buddy c is, if any.
const Control* labelOf(const Control& c, std::span<const Control> controls) {
    // Names are compared by content, not by pointer, since equal literals may have different
    // addresses. The first matching label wins.
    for (const Control& other : controls)
        if (other.buddy && std::string_view(other.buddy) == c.name)
            return &other;
    return nullptr;
}

// Two null parents both mean the window and match; a null and a name do not. The null checks come
// first because a string_view must not be made from a null pointer.
bool sameParent(const Control& a, const Control& b) {
    return (!a.parent && !b.parent) ||
           (a.parent && b.parent && std::string_view(a.parent) == b.parent);
}

// A screen reader's name for a control a user works: Qt's accessibility reads
// a label's text through its buddy (a label beside it in the same parent) and
// a button's or box's caption itself; else the hint gives it.
void nameForScreenReaders(const Control& c, QWidget& w, std::span<const Control> controls) {
    if (!isWorkedByUser(c.kind))
        return;
    if (const Control* label = labelOf(c, controls)) {
        if (!sameParent(c, *label))
            fail("a label names a control in another parent: ", label->name);
        return;
    }
    // Label and caption return without setting an accessible name: a fixed one would hide the text
    // Qt reads from them and go stale when that is translated.
    if (hasOwnCaption(c))
        return;
    if (!c.hint)
        fail("a control without a label, caption or hint to name it: ", c.name);
    nameAfterHint(w);
}

// Searches the window's descendants at any depth, so a control inside a group box is found too.
QWidget* named(const QWidget& window, const char* name) {
    QWidget* w = window.findChild<QWidget*>(QString::fromLatin1(name));
    if (!w)
        fail("the form has no control ", name);
    return w;
}

} // namespace

void buildForm(QWidget& window, const Window& form) {
    window.setObjectName(QString::fromLatin1(form.name));
    window.setWindowFlags(form.flags);
    // Set before the controls are made: they inherit the font, and fieldLabelPlace measures its
    // text with it. Set later, the label widths would be worked out for another font.
    if (form.fontFamily) {
        QFont f(QString::fromLatin1(form.fontFamily));
        f.setPixelSize(form.fontPixels);
        window.setFont(f);
    }
    window.setFixedSize(form.client);

    for (const Control& c : form.controls) {
        // Looks at every descendant object, so a name also clashes with something the window held
        // before the form was built. Later passes find controls by name, and a duplicate would
        // make them pick the wrong one.
        if (!c.name || window.findChild<QObject*>(QString::fromLatin1(c.name)))
            fail("a control named twice or not at all: ", c.name);
        // Finds just what was made in earlier rounds: a control listed before its group box throws
        // here.
        QWidget* parent = c.parent ? named(window, c.parent) : &window;
        QWidget* w = makeWidget(c, parent);
        w->setObjectName(QString::fromLatin1(c.name));
        if (c.hint)
            w->setToolTip(utf8(c.hint));
        w->setGeometry(c.kind == Kind::FieldLabel && c.textLeft > 0 ? fieldLabelPlace(c, *w)
                                                                    : c.place);
    }
    // A pass of its own, because a label often stands in the table before the field it names,
    // which does not exist when the label is made.
    for (const Control& c : form.controls) {
        if (!c.buddy)
            continue;
        // The cast goes by the widget, so a plain Label may have a buddy as well as a FieldLabel.
        auto* label = qobject_cast<QLabel*>(named(window, c.name));
        if (!label)
            fail("a buddy given to a control that is not a label: ", c.name);
        label->setBuddy(named(window, c.buddy));
    }
    for (const Control& c : form.controls)
        nameForScreenReaders(c, *named(window, c.name), form.controls);

    // setTabOrder works on pairs: for a, b, c the calls are (a, b) and (b, c). They must run in
    // list order, each building on the one before.
    QWidget* previous = nullptr;
    for (const char* name : form.tabOrder) {
        QWidget* w = named(window, name);
        // A control that takes focus by click alone fails here, since Tab would pass it by.
        if (!(w->focusPolicy() & Qt::TabFocus))
            fail("a control in the tab order that Tab never focuses: ", name);
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

// Copies the tool tip as it is now, because the filter sees just later changes. So buildForm sets
// the hint in its first pass, before this is called.
void nameAfterHint(QWidget& control) {
    control.setAccessibleName(control.toolTip());
    new NameFollowsHint(control);
}

} // namespace form
