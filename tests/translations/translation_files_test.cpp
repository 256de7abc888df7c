// The shipped translation files (data/translations) hold every key of the
// English set, the texts the windows are built with and the message table,
// and nothing else; the language setting picks one of them for real windows.
#include "abook.h"
#include "addaddr.h"
#include "cvpage.h"
#include "formbuilder.h"
#include "inilang.h"
#include "language.h"
#include "pages.h"
#include "queue.h"
#include "roots.h"
#include "sendfax.h"
#include "settin.h"
#include "testutil.h"
#include "text_cv.h"
#include "translateforms.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// section -> key -> text
using KeySet = QMap<QString, QMap<QString, QString>>;

// The English set: every window's keys as the windows are built, and every
// message key in section Misc (line breaks as the file writes them).
KeySet englishSet() {
    KeySet set;
    TfrmQueue queue;
    queue.canClose = true;
    TfrmSendFax send(queue.cdsfaxdata, &queue);
    TFrmCVPage cover(&queue);
    TTextOnCVFrm note(&queue);
    TfrmABook book(&queue);
    TfrmAddContact contact(&queue);
    TfrmSettings settings(&queue);
    TfrmPages pages(&queue);
    for (const QWidget* w : std::initializer_list<const QWidget*>{
             &queue, &send, &cover, &note, &book, &contact, &settings, &pages})
        for (const TranslationEntry& e : translationEntries(*w))
            set[w->objectName()][e.key] = e.text;
    for (const MessageKey& m : Msg::kAll)
        set[QStringLiteral("Misc")][QString::fromUtf8(m.key)] =
            QString::fromUtf8(m.defaultText).replace(QStringLiteral("\r\n"), QStringLiteral("*|*"));
    return set;
}

// The keys of a translation file as written (exact names), by section.
KeySet fileSet(const QString& path) {
    KeySet set;
    const IniDocument doc = IniDocument::load(path);
    QString section;
    for (const QString& raw : doc.lines()) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && !section.isEmpty())
            set[section][line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
    }
    return set;
}

QStringList placeholders(const QString& text) {
    static const QRegularExpression re(QStringLiteral("%(\\d+|v|m)"));
    QStringList found;
    for (const QRegularExpressionMatch& m : re.globalMatch(text))
        found.append(m.captured());
    found.sort();
    found.removeDuplicates();
    return found;
}

class ShippedTranslation : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setRoots(dir.filePath(QStringLiteral("prog")), dir.filePath(QStringLiteral("user")),
                 QString());
        QDir().mkpath(dir.filePath(QStringLiteral("user")));
    }
    void TearDown() override { SetCurrentTranslation(nullptr); }
    QTemporaryDir dir;
};

// Every key of the English set is there with a text, nothing unknown is; a
// text keeps the English text's placeholders, line breaks and mnemonics.
TEST_P(ShippedTranslation, HasEveryKeyAndNoOther) {
    const KeySet english = englishSet();
    const QString path =
        testutil::sourceDir() + QStringLiteral("/data/translations/%1.ini").arg(GetParam());
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    const KeySet shipped = fileSet(path);
    QStringList missing, unknown, wrong;
    for (auto section = english.cbegin(); section != english.cend(); ++section) {
        const QMap<QString, QString> there = shipped.value(section.key());
        for (auto key = section->cbegin(); key != section->cend(); ++key) {
            const QString en = key.value();
            if (!there.contains(key.key())) {
                missing << QStringLiteral("[%1] %2=%3").arg(section.key(), key.key(), en);
                continue;
            }
            const QString text = there.value(key.key());
            const bool breaks = en.contains(QStringLiteral("*|*"));
            if (text.isEmpty() || placeholders(text) != placeholders(en) ||
                breaks != text.contains(QStringLiteral("*|*")) ||
                (en.contains(u'&') && !text.contains(u'&')))
                wrong << QStringLiteral("[%1] %2=%3 (English: %4)")
                             .arg(section.key(), key.key(), text, en);
        }
    }
    for (auto section = shipped.cbegin(); section != shipped.cend(); ++section)
        for (auto key = section->cbegin(); key != section->cend(); ++key)
            if (!english.value(section.key()).contains(key.key()))
                unknown << QStringLiteral("[%1] %2").arg(section.key(), key.key());
    EXPECT_TRUE(missing.isEmpty()) << "missing:\n" << missing.join(u'\n').toStdString();
    EXPECT_TRUE(unknown.isEmpty()) << "unknown:\n" << unknown.join(u'\n').toStdString();
    EXPECT_TRUE(wrong.isEmpty()) << "placeholders, line breaks or mnemonics differ:\n"
                                 << wrong.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedTranslation, ::testing::Values("de", "fr", "es"),
                         [](const auto& row) { return std::string(row.param); });

} // namespace
