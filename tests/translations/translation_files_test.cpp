// The shipped translation files (data/translations) hold every key of the
// English set, the texts the windows are built with and the message table,
// and nothing else; the language setting picks one of them for real windows.
#include "abook.h"
#include "addaddr.h"
#include "contactimport.h"
#include "cvpage.h"
#include "formbuilder.h"
#include "importpreview.h"
#include "inilang.h"
#include "language.h"
#include "pageswindow.h"
#include "queue.h"
#include "roots.h"
#include "sendfax.h"
#include "settin.h"
#include "settings.h"
#include "testutil.h"
#include "text_cv.h"
#include "translateforms.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// section -> key -> text
using KeySet = QMap<QString, QMap<QString, QString>>;

KeySet fileSet(const QString& path);

// The English set: every window's keys as the windows are built, every
// message key in section Misc (line breaks as the file writes them), and in
// section Status every caption of the shipped status captions file.
KeySet englishSet() {
    KeySet set;
    TfrmQueue queue;
    queue.canClose = true;
    TfrmSendFax send(*queue.parts().store, SendFaxRequest{}, &queue);
    TFrmCVPage cover(&queue);
    TTextOnCVFrm note(&queue);
    TfrmABook book(&queue);
    TfrmAddContact contact(&queue);
    TfrmSettings settings(&queue);
    TfrmPages pages(&queue);
    TfrmImportPreview import(ContactImport{}, &queue);
    for (const QWidget* w : std::initializer_list<const QWidget*>{
             &queue, &send, &cover, &note, &book, &contact, &settings, &pages, &import})
        for (const TranslationEntry& e : translationEntries(*w))
            set[w->objectName()][e.key] = e.text;
    for (const MessageKey& m : Msg::kAll)
        set[QStringLiteral("Misc")][QString::fromUtf8(m.key)] =
            QString::fromUtf8(m.defaultText).replace(QStringLiteral("\r\n"), QStringLiteral("*|*"));
    const KeySet captions = fileSet(testutil::sourceDir() + QStringLiteral("/data/ini/Status.ini"));
    for (const QMap<QString, QString>& code : captions)
        if (const QString caption = code.value(QStringLiteral("Caption")); !caption.isEmpty())
            set[QStringLiteral("Status")][caption] = caption;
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

TEST(LanguageChoice, EffectiveLanguage) {
    struct Case {
        const char* setting;
        const char* system;
        const char* expected;
    } cases[] = {
        {"", "de_AT", "de"}, {"", "fr_CA", "fr"},   {"", "es-MX", "es"},   {"", "pt_BR", "en"},
        {"", "C", "en"},     {"fr", "de_DE", "fr"}, {"en", "es_ES", "en"}, {"xx", "de_DE", "xx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(effectiveLanguage(QString::fromLatin1(c.setting), QString::fromLatin1(c.system)),
                  QString::fromLatin1(c.expected))
            << c.setting << " / " << c.system;
}

// The log lines of faxdesk.translation while a test runs.
class TranslationLog {
public:
    TranslationLog() { m_previous = qInstallMessageHandler(&TranslationLog::handle); }
    ~TranslationLog() { qInstallMessageHandler(m_previous); }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (context.category && QByteArrayView(context.category) == "faxdesk.translation")
            lines().append(text);
    }
    QtMessageHandler m_previous;
};

// The Settings window as the language setting and a translation.ini beside the
// program make it: the shipped German file, the file beside the program over
// it, and English with a log line for a language whose file is missing.
TEST_F(ShippedTranslation, SettingsWindowFollowsTheLanguageSetting) {
    QDir().mkpath(ProgramFolder() + QStringLiteral("translations"));
    ASSERT_TRUE(QFile::copy(testutil::sourceDir() + QStringLiteral("/data/translations/de.ini"),
                            shippedTranslationPath(QStringLiteral("de"))));
    struct Case {
        const char* language;
        const char* beside; // translation.ini beside the program; none: no file
        const char* title;
        const char* save;
        const char* chosen; // the language list's choice
        bool logged;
    } cases[] = {
        {"de", nullptr, "Einstellungen", "Speichern", "Deutsch", false},
        {"de", "[frmSettings]\nfrmSettings.btnSave.Caption=Sichern\n", "Settings", "Sichern",
         "Deutsch", false},
        {"fr", nullptr, "Settings", "Save", "Fran\u00e7ais", true}, // not installed here
        {"xx", nullptr, "Settings", "Save", "System default", true},
        {"en", nullptr, "Settings", "Save", "English", false},
    };
    const QString beside = ProgramFolder() + QStringLiteral("translation.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language + std::string(c.beside ? " with translation.ini" : ""));
        testutil::writeFile(userSettingsPath(), QByteArray("[SETT]\r\nLANGUAGE=") + c.language);
        QFile::remove(beside);
        if (c.beside)
            testutil::writeFile(beside, c.beside);
        TranslationLog log;
        TranslationLog::lines().clear();
        TfrmSettings settings;
        settings.show();
        EXPECT_EQ(settings.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(form::formControl<QPushButton>(settings, "btnSave")->text(),
                  QString::fromUtf8(c.save));
        EXPECT_EQ(form::formControl<QComboBox>(settings, "LanguageCB")->currentText(),
                  QString::fromUtf8(c.chosen));
        // Qt's own translations are not everywhere (the Windows build ships
        // none yet); QtTranslation covers them. Here: the program's files.
        QStringList lines = TranslationLog::lines();
        lines.removeIf([](const QString& line) { return line.startsWith(u"no Qt translation"); });
        EXPECT_EQ(!lines.isEmpty(), c.logged) << lines.join(u'\n').toStdString();
        settings.close();
    }
}

// The choice made in Settings is stored in the user settings file, and the
// next window comes up in that language.
TEST_F(ShippedTranslation, ChoiceIsStoredAndTheNextWindowFollows) {
    QDir().mkpath(ProgramFolder() + QStringLiteral("translations"));
    ASSERT_TRUE(QFile::copy(testutil::sourceDir() + QStringLiteral("/data/translations/es.ini"),
                            shippedTranslationPath(QStringLiteral("es"))));
    testutil::writeFile(userSettingsPath(), "[SETT]\r\nUSERNAME=ann\r\nLANGUAGE=en\r\n");
    {
        TfrmSettings settings;
        settings.show();
        auto* list = form::formControl<QComboBox>(settings, "LanguageCB");
        list->setCurrentIndex(list->findData(QStringLiteral("es")));
        form::formControl<QPushButton>(settings, "btnSave")->click();
    }
    EXPECT_EQ(readLanguageSetting(), QStringLiteral("es"));
    TfrmAddContact contact;
    contact.prepareEdit(AddressEntry{});
    contact.show();
    EXPECT_EQ(contact.windowTitle(), QStringLiteral("Editar contacto"));
    EXPECT_EQ(form::formControl<QPushButton>(contact, "btnCancel")->text(),
              QStringLiteral("&Cancelar"));
    contact.close();
}

// Qt's own texts (a box's standard buttons) follow the chosen language, and
// back to English when English is chosen. Qt's translations come from Qt's
// folder (Linux: qt6-translations-l10n) or, as the Windows program ships them,
// from the translations folder beside the program.
TEST(QtTranslation, StandardButtonsFollowTheLanguage) {
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QString besideProgram =
        QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
    const bool inQtFolder = QFile::exists(qtFolder + QStringLiteral("/qtbase_de.qm"));
    if (!inQtFolder && !QFile::exists(besideProgram + QStringLiteral("/qtbase_de.qm"))) {
        if (qEnvironmentVariable("CI") == QLatin1StringView("true"))
            FAIL() << "Qt's translations are not installed (qt6-translations-l10n)";
        GTEST_SKIP() << "Qt's translations are not installed (qt6-translations-l10n)";
    }
    QTemporaryDir dir;
    setRoots(dir.filePath(QStringLiteral("prog")), dir.filePath(QStringLiteral("user")), QString());
    QDir().mkpath(dir.filePath(QStringLiteral("user")));
    if (!inQtFolder) {
        // The program's folder of this test is its temporary one.
        QDir().mkpath(dir.filePath(QStringLiteral("prog/translations")));
        for (const char* code : {"de", "fr", "es"}) {
            const QString name = QStringLiteral("qtbase_%1.qm").arg(QLatin1StringView(code));
            ASSERT_TRUE(QFile::copy(besideProgram + u'/' + name,
                                    dir.filePath(QStringLiteral("prog/translations/") + name)));
        }
    }
    struct Case {
        const char* language;
        const char* yes;
        const char* cancel;
    } cases[] = {{"de", "&Ja", "Abbrechen"},
                 {"fr", "&Oui", "Annuler"},
                 {"es", "&S\u00ed", "Cancelar"},
                 {"en", "&Yes", "Cancel"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        testutil::writeFile(userSettingsPath(), QByteArray("[SETT]\r\nLANGUAGE=") + c.language);
        ApplyLanguage();
        QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::Cancel);
        EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text(), QString::fromUtf8(c.yes));
        EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(c.cancel));
    }
    SetCurrentTranslation(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedTranslation, ::testing::Values("de", "fr", "es"),
                         [](const auto& row) { return std::string(row.param); });

} // namespace
