#include "translateforms.h"

#include "formbuilder.h"
#include "logging.h"
#include "radiogroup.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

void SetTextProperty(QObject* component, const QString& propertyName, const QString& value) {
    if (value.isEmpty() || !component)
        return;
    if (propertyName == u"Caption") {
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
            const QString v =
                doc.readString(section, QString(prefix + QStringLiteral("items[%1]").arg(i)));
            if (!v.isEmpty())
                group->setItemText(i, v);
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(component)) {
        for (int i = 0; i < combo->count(); ++i) {
            const QString v =
                doc.readString(section, QString(prefix + QStringLiteral("items[%1]").arg(i)));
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
        const QString name = window->objectName();
        const QString caption =
            document.readString(name, QString(name + QStringLiteral(".Caption")));
        if (!caption.isEmpty())
            window->setWindowTitle(caption);
        // Setting a text may delete helper objects of a control (a text box's
        // document layout), so every component is checked before it is used.
        QList<QPointer<QObject>> components;
        for (QObject* o : window->findChildren<QObject*>())
            if (!o->objectName().isEmpty())
                components.append(o);
        for (const QPointer<QObject>& component : components) {
            if (!component)
                continue;
            const QString componentName = component->objectName();
            if (componentName.isEmpty() || componentName.startsWith(QLatin1String("qt_")))
                continue;
            const QString prefix = name + u'.' + componentName + u'.';
            SetTextProperty(component, QStringLiteral("Caption"),
                            document.readString(name, QString(prefix + QStringLiteral("Caption"))));
            SetTextProperty(component, QStringLiteral("Hint"),
                            document.readString(name, QString(prefix + QStringLiteral("Hint"))));
            translateLines(component, document, name, prefix);
            translateItems(component, document, name, prefix);
        }
    }
}

void applyTranslationOnShow(QWidget* window) {
    SetCurrentTranslation(OpenTranslation(QStringLiteral("translation.ini")));
    if (const TranslationDocument doc = CurrentTranslation())
        TranslateForms({window}, *doc);
}
