#pragma once
// A SendWorld that records what the exchange does, in order, and answers
// with fixed values. Pages come from a list of byte strings.

#include "errors.h"
#include "sendexchange.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <stdexcept>

class FakeWorld : public SendWorld {
public:
    QStringList events;      // in call order
    QStringList statusLines; // addStatusLine texts only
    QList<FaxInfo> records;
    QStringList coverNote;
    QString numberstr;
    QByteArray coverTiff = QByteArray("COVER-TIFF-BYTES");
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
    void writeNoteFile(const QString& correlation, const QStringList& lines) override {
        check();
        events << QStringLiteral("note:%1:%2").arg(correlation).arg(lines.size());
        noteLines = lines;
    }
    QImage renderCoverPage(int kind) override {
        check();
        events << QStringLiteral("render:%1").arg(kind);
        QImage page(16, 16, QImage::Format_RGB32);
        page.fill(Qt::white);
        return page;
    }
    bool convertFaxStream(const QByteArray& source, QByteArray& target) override {
        check();
        events << QStringLiteral("convert:%1").arg(source.startsWith("BM") ? "bmp" : "other");
        target.append(coverTiff);
        return true;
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

    QStringList noteLines;
    QStringList extractedFiles;

private:
    void check() {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offMainThreadCall = true;
    }
};
