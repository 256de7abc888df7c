/*
 * Replaces the texts of windows with those of a translation document, and lists the translatable
 * texts a window has now. TranslateForms and translationEntries both walk namedComponents and
 * build the same keys, so captionOf, hintOf, linesOf and itemsOf have to keep matching what
 * SetTextProperty, translateLines and translateItems write. When a window is shown,
 * applyTranslationOnShow refreshes the language first and then applies the current document to
 * that window alone.
 */
#include "translateforms.h"

#include "formbuilder.h"
#include "language.h"
#include "logging.h"
#include "radiogroup.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

void SetTextProperty(QObject* component, const QString& propertyName, const QString& value) {
    if (value.isEmpty() || !component)
        return;
    if (propertyName == u"Caption") {
        // Checked ahead of the other classes, so that no later branch can put a text on it;
        // captionOf makes the same check first.
        if (qobject_cast<PictureLabel*>(component))
            return; // a picture has no caption
        if (auto* b = qobject_cast<QAbstractButton*>(component))
            b->setText(value);
        else if (auto* l = qobject_cast<QLabel*>(component))
            l->setText(value);
        else if (auto* g = qobject_cast<QGroupBox*>(component))
            g->setTitle(value);
        else if (auto* a = qobject_cast<QAction*>(component))
            a->setText(value);
        else if (auto* m = qobject_cast<QMenu*>(component))
            m->setTitle(value);
    } else if (propertyName == u"Hint") {
        if (auto* a = qobject_cast<QAction*>(component))
            a->setToolTip(value);
        else if (auto* w = qobject_cast<QWidget*>(component))
            w->setToolTip(value);
    }
}

namespace {

const QString kLineBreakMarker = QStringLiteral("*|*");

// A caption or title is one line: a line break marker ends it.
QString oneLine(const QString& value) {
    // "Send*|*now" gives "Send". A value that starts with the marker gives an empty text, which
    // the callers treat like a missing translation, so the control keeps the text it has.
    const qsizetype at = value.indexOf(kLineBreakMarker);
    return at < 0 ? value : value.left(at);
}

// A tool tip may have several lines.
QString withLineBreaks(QString value) {
    return value.replace(kLineBreakMarker, QStringLiteral("\n"));
}

// The named components of a window that TranslateForms visits, in the window's
// order.
// (A dialog the window opened is a window of its own, with its own section.)
QList<QObject*> namedComponents(const QWidget& window) {
    // findChildren also descends into dialogs owned by this window. Climbing from the object
    // towards the window finds a dialog in between, whose components would otherwise be looked up
    // in the wrong section.
    const auto inOtherDialog = [&window](const QObject* o) {
        for (const QObject* p = o->parent(); p && p != &window; p = p->parent())
            if (qobject_cast<const QDialog*>(p))
                return true;
        return false;
    };
    QList<QObject*> components;
    for (QObject* o : window.findChildren<QObject*>()) {
        // Without a name there is no key to look up, and Qt gives names starting with "qt_" to
        // internal parts of its own widgets.
        const QString name = o->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) &&
            !qobject_cast<QDialog*>(o) && !inOtherDialog(o))
            components.append(o);
    }
    return components;
}

// The text SetTextProperty(component, "Caption", ...) replaces; null when the
// component has none.
QString captionOf(const QObject* component) {
    if (qobject_cast<const PictureLabel*>(component))
        return {};
    if (const auto* b = qobject_cast<const QAbstractButton*>(component))
        return b->text();
    if (const auto* l = qobject_cast<const QLabel*>(component))
        return l->text();
    if (const auto* g = qobject_cast<const QGroupBox*>(component))
        return g->title();
    if (const auto* a = qobject_cast<const QAction*>(component))
        return a->isSeparator() ? QString() : a->text();
    if (const auto* m = qobject_cast<const QMenu*>(component))
        return m->title();
    return {};
}

QString hintOf(const QObject* component) {
    // For the text "&Send" a tool tip of "Send" is the default and gives a null result, while
    // "Send the fax" is returned.
    if (const auto* a = qobject_cast<const QAction*>(component))
        // An action's tool tip defaults to its text: only one of its own counts.
        return a->toolTip() == QString(a->text()).remove(u'&') ? QString() : a->toolTip();
    if (const auto* w = qobject_cast<const QWidget*>(component))
        return w->toolTip();
    return {};
}

QStringList linesOf(const QObject* component) {
    QString text;
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(component))
        text = plain->toPlainText();
    else if (const auto* rich = qobject_cast<const QTextEdit*>(component))
        text = rich->toPlainText();
    // Splitting an empty text would give one empty line; the empty list agrees with
    // translateLines, which skips an empty box.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

QStringList itemsOf(const QObject* component) {
    QStringList items;
    if (const auto* group = qobject_cast<const RadioGroup*>(component)) {
        items = group->items();
    } else if (const auto* combo = qobject_cast<const QComboBox*>(component)) {
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
    }
    return items;
}

void translateLines(QObject* component, const IniDocument& doc, const QString& section,
                    const QString& prefix) {
    auto* plain = qobject_cast<QPlainTextEdit*>(component);
    auto* rich = qobject_cast<QTextEdit*>(component);
    if (!plain && !rich)
        return;
    const QString text = plain ? plain->toPlainText() : rich->toPlainText();
    // An empty box has no lines: there is none for the file to replace.
    if (text.isEmpty())
        return;
    QStringList lines = text.split(u'\n');
    // Passed as the default value, so a line without a translation can be told from one translated
    // to an empty text. The latter does replace its line, unlike an empty caption, hint or item.
    const QString fsdef = QStringLiteral("fsdef");
    bool changed = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString v =
            doc.readString(section, QString(prefix + QStringLiteral("lines[%1]").arg(i)), fsdef);
        if (v != fsdef) {
            lines[i] = v;
            changed = true;
        }
    }
    // Setting the text resets the cursor and the undo history, so a box with no translated line is
    // left untouched.
    if (!changed)
        return;
    if (plain)
        plain->setPlainText(lines.join(u'\n'));
    else
        rich->setPlainText(lines.join(u'\n'));
}

void translateItems(QObject* component, const IniDocument& doc, const QString& section,
                    const QString& prefix) {
    if (auto* group = qobject_cast<RadioGroup*>(component)) {
        for (int i = 0; i < group->count(); ++i) {
            const QString v = oneLine(
                doc.readString(section, QString(prefix + QStringLiteral("items[%1]").arg(i))));
            // Items are renamed in place by index, never added, removed or reordered, so the
            // selected button stays selected and the indexes other code relies on stay valid. The
            // combo box below is treated alike.
            if (!v.isEmpty())
                group->setItemText(i, v);
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(component)) {
        for (int i = 0; i < combo->count(); ++i) {
            const QString v = oneLine(
                doc.readString(section, QString(prefix + QStringLiteral("items[%1]").arg(i))));
            if (!v.isEmpty())
                combo->setItemText(i, v);
        }
    }
}

} // namespace

void TranslateForms(const QList<QWidget*>& windows, const IniDocument& document) {
    for (QWidget* window : windows) {
        if (!window)
            continue;
        // The object name is both the section and the start of each key: for a window "Main" with
        // a button "Ok", section "Main" is read for "Main.Caption", "Main.Ok.Caption" and
        // "Main.Ok.Hint".
        const QString name = window->objectName();
        const QString caption =
            oneLine(document.readString(name, QString(name + QStringLiteral(".Caption"))));
        if (!caption.isEmpty())
            window->setWindowTitle(caption);
        // Setting a text may delete helper objects of a control (a text box's
        // document layout), so every component is checked before it is used.
        QList<QPointer<QObject>> components;
        for (QObject* o : namedComponents(*window))
            components.append(o);
        for (const QPointer<QObject>& component : components) {
            if (!component)
                continue;
            const QString componentName = component->objectName();
            const QString prefix = name + u'.' + componentName + u'.';
            // No test for an empty value or an unsuitable class is needed here, because
            // SetTextProperty ignores both.
            SetTextProperty(
                component, QStringLiteral("Caption"),
                oneLine(document.readString(name, QString(prefix + QStringLiteral("Caption")))));
            SetTextProperty(component, QStringLiteral("Hint"),
                            withLineBreaks(document.readString(
                                name, QString(prefix + QStringLiteral("Hint")))));
            translateLines(component, document, name, prefix);
            translateItems(component, document, name, prefix);
        }
    }
}

QList<TranslationEntry> translationEntries(const QWidget& window) {
    QList<TranslationEntry> entries;
    const QString name = window.objectName();
    // A text without a letter ("-", "100 %") has nothing to translate.
    const auto add = [&](const QString& key, const QString& text) {
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }))
            entries.append({key, text});
    };
    if (!window.property(kTitleFromSettings).toBool())
        add(name + QStringLiteral(".Caption"), window.windowTitle());
    for (const QObject* component : namedComponents(window)) {
        const QString prefix = name + u'.' + component->objectName() + u'.';
        add(prefix + QStringLiteral("Caption"), captionOf(component));
        add(prefix + QStringLiteral("Hint"), hintOf(component));
        const QStringList lines = linesOf(component);
        // A line that add drops still uses up its index, as TranslateForms counts the box's real
        // lines: "To", "-", "From" give the keys lines[0] and lines[2]. The items below are
        // numbered the same way.
        for (qsizetype i = 0; i < lines.size(); ++i)
            add(prefix + QStringLiteral("lines[%1]").arg(i), lines[i]);
        const QStringList items = itemsOf(component);
        for (qsizetype i = 0; i < items.size(); ++i)
            add(prefix + QStringLiteral("items[%1]").arg(i), items[i]);
    }
    return entries;
}

void applyTranslationOnShow(QWidget* window) {
    // Has to come before CurrentTranslation, which would otherwise hand out the document from
    // before the refresh. Without a current document the window keeps the texts it has.
    ApplyLanguage();
    if (const TranslationDocument doc = CurrentTranslation())
        TranslateForms({window}, *doc);
}
