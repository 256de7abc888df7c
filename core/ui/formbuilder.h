#pragma once
// Forms as data: a window of fixed size describes its controls in one table
// (kind, object name, place, texts, buddy, group box) and its keyboard order in
// a list of names; buildForm makes the widgets. Each place lives in the table
// only. The object names are the translation file's names for the controls;
// the window finds its controls by them once (formControl), into the Controls
// struct its code and its tests use.
//
// What is behaviour rather than layout (handlers, icons, palettes, menus) stays
// in the window's own code, set on the built controls.
//
// Every control a user works (fields, lists, buttons, boxes) gets a name a
// screen reader speaks, from the first of: the field label whose buddy it is,
// its own caption, its hint. The first two Qt's accessibility reads afresh
// from the label or the control; a name from the hint follows the hint, so a
// translated caption or hint is what is spoken. A control with none of the
// three is a programming error. A picture-only button carries its name as its
// caption, which a picture button never draws.

#include <QLabel>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <span>
#include <stdexcept>

// The widget of a Picture control: a label that shows the picture its window
// sets and nothing else. It has no caption, so a translation cannot turn the
// picture into text.
class PictureLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

namespace form {

enum class Kind {
    Label,      // text, left-aligned
    FieldLabel, // text, right-aligned before the field it names (its buddy)
    Picture,    // a label showing a picture the window sets
    Bevel,      // a sunken box drawn behind the controls it frames
    GroupBox,   // a titled box; controls name it as their parent
    RadioGroup, // a titled box of radio buttons (RadioGroup); the window sets the items
    Edit,       // one line of text
    Password,   // one line of text, every character shown as "*"
    Memo,       // plain text of many lines
    CheckBox,   // a box to tick, with its caption
    ComboBox,   // a drop-down list to choose from (not editable)
    List,       // a list of lines
    Table,      // a grid of rows and columns (QTableView); the window sets its model
    Progress,   // a progress bar
    Button,     // a push button
    ToolButton, // a flat button showing an icon the window sets; its caption names it
};

struct Control {
    Kind kind;
    const char* name;     // object name: the translation file's name for it
    QRect place;          // in the client area of its parent
    const char* text{};   // caption (UTF-8)
    const char* hint{};   // tool tip (UTF-8)
    const char* buddy{};  // a label: the control its mnemonic focuses
    const char* parent{}; // the group box it sits in; none: the window
    // A field label whose text starts at textLeft as designed: where the font
    // draws the text wider than that, the place grows to the right (a longer
    // translation grows it to the left, inside the place).
    int textLeft = 0;

    // The same control inside the group box of that name.
    constexpr Control in(const char* groupBox) const {
        Control c = *this;
        c.parent = groupBox;
        return c;
    }
};

// A field label: right-aligned text before its field, which it names.
constexpr Control fieldLabel(const char* name, QRect place, const char* text, const char* buddy,
                             int textLeft = 0) {
    return {Kind::FieldLabel, name, place, text, {}, buddy, {}, textLeft};
}

struct Window {
    const char* name; // object name: the translation file's section
    QSize client;     // fixed size of the client area
    Qt::WindowFlags flags;
    std::span<const Control> controls;
    // Tab walks these controls in this order (each must take the focus by Tab).
    std::span<const char* const> tabOrder;
    const char* fontFamily{}; // with fontPixels: the window's font; none: the default
    int fontPixels = 0;
};

// A dialog of fixed size with a title bar, a system menu and a close button.
inline constexpr Qt::WindowFlags kFixedDialog = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                                Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                Qt::WindowSystemMenuHint;

// Sets the window's name, flags, font and size and makes its controls, buddies,
// names for screen readers and tab order. A control, buddy or parent named
// twice or not at all in the table, and a control a user works that has no
// name, are programming errors (std::logic_error).
void buildForm(QWidget& window, const Window& form);

// Gives control the name its tool tip says, now and whenever the tool tip
// changes (a translation's hint). For controls without a caption or a label.
void nameAfterHint(QWidget& control);

// The control of window (at any depth) with that object name and type; a
// missing one is a programming error (std::logic_error).
template <class T> T* formControl(const QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::logic_error(std::string("the form has no control ") + name);
    return found;
}

} // namespace form
