#pragma once
// A SendWorld that records what the exchange does, in order, and answers
// with fixed values. Pages come from a list of byte strings. CoverFolders gives
// an exchange that sends a cover page its templates and a user folder.

#include "errors.h"
#include "roots.h"
#include "sendexchange.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <stdexcept>

class FakeWorld : public SendWorld {
public:
    QStringList events;      // in call order
    QStringList statusLines; // addStatusLine texts only
    QList<FaxInfo> records;
    QStringList coverNote;
    QString numberstr;
    QList<QByteArray> pages; // page i of the image
    bool failSettingsWrite = false;
    bool failExtract = false;
    bool offMainThreadCall = false; // a call other than extractTiffPage came off the main thread

    void addStatusLine(const QString& text) override {
        check();
        statusLines << text;
        events << QStringLiteral("status:") + text;
    }
    void setSendButtonsEnabled(bool enabled) override {
        check();
        events << QStringLiteral("buttons:%1").arg(enabled ? "on" : "off");
    }
    QString translatedMessage(const QString& defaultText, const QString& key) override {
        check();
        return key == QLatin1String("BroadcastNotice") ? defaultText
                                                       : QStringLiteral("[") + key + u']';
    }
    void showErrorMessage(const QString& text) override {
        check();
        events << QStringLiteral("message:") + text;
    }
    void showUnhandledError(const QString& text) override {
        check();
        events << QStringLiteral("error:") + text;
    }
    void writeFailoverServers(const QString& serverIp, const QString& serverIp2) override {
        check();
        if (failSettingsWrite)
            throw AppError(QStringLiteral("Unable to write to /ro/ini/params.ini"));
        events << QStringLiteral("setting:COMM/SERVERIP=") + serverIp2
               << QStringLiteral("setting:COMM/SERVERIP2=") + serverIp;
    }
    void setNumberStr(const QString& number) override {
        check();
        numberstr = number;
    }
    void setCoverNote(const QStringList& lines) override {
        check();
        coverNote = lines;
    }
    void extractTiffPage(const QString& source, const QString& target, int index) override {
        if (failExtract)
            throw std::runtime_error("Cannot read " + source.toStdString());
        QFile f(target);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write page");
        if (index < pages.size())
            f.write(pages[index]);
        extractedFiles << target;
    }
    void saveToAddressBook() override {
        check();
        events << QStringLiteral("addressbook");
    }
    void saveFaxInfo(const FaxInfo& info) override {
        check();
        records << info;
        events << QStringLiteral("record:%1").arg(info.status);
    }
    void closeDialog() override {
        check();
        events << QStringLiteral("close");
    }

    QStringList extractedFiles;

private:
    void check() {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offMainThreadCall = true;
    }
};

// The installed cover page templates and layouts in a program folder, and a
// user folder whose temp/ takes the note files, as the roots while it lives.
class CoverFolders {
public:
    CoverFolders() {
        const QString data = testutil::sourceDir() + QStringLiteral("/data/");
        for (const char* f : {"dib/General.bmp", "dib/Urgent.bmp", "dib/Conf.bmp",
                              "ini/General.ini", "ini/Urgent.ini", "ini/Conf.ini"}) {
            const QString name = QString::fromLatin1(f);
            testutil::writeFile(program + name, testutil::readFile(data + name));
        }
        setRoots(program, user, dir.filePath(QStringLiteral("server/")));
    }
    ~CoverFolders() { setRoots(saved[0], saved[1], saved[2]); }
    CoverFolders(const CoverFolders&) = delete;
    CoverFolders& operator=(const CoverFolders&) = delete;

    QString notePath(const QString& correlation) const {
        return user + QStringLiteral("temp/") + correlation + QStringLiteral(".cvp");
    }

private:
    const QString saved[3] = {ProgramFolder(), UserFolder(), ServerRoot()};
    QTemporaryDir dir;

public:
    const QString program = dir.filePath(QStringLiteral("program/"));
    const QString user = dir.filePath(QStringLiteral("user/"));
};
