#pragma once
// The fixture of the cabinet window tests: the program and user folders below
// one temporary folder, set as the roots before the window is made; the
// window's controls found by their object names.

#include "formbuilder.h"
#include "queue.h"
#include "roots.h"
#include "testutil.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <gtest/gtest.h>

struct CabinetControls {
    explicit CabinetControls(const TfrmQueue& w)
        : TrayIcon(find<QSystemTrayIcon>(w, "TrayIcon")), PopupMenu1(find<QMenu>(w, "PopupMenu1")),
          Show1(find<QAction>(w, "Show1")), Close2(find<QAction>(w, "Close2")),
          ToolBar1(find<QToolBar>(w, "ToolBar1")), ResendButton(find<QAction>(w, "ResendButton")),
          DeleteAllButton(find<QAction>(w, "DeleteAllButton")),
          btnDeleteFax(find<QAction>(w, "btnDeleteFax")),
          ExportButton(find<QAction>(w, "ExportButton")),
          btnRefresh(find<QAction>(w, "btnRefresh")), btnViewFax(find<QAction>(w, "btnViewFax")),
          btnViewPages(find<QAction>(w, "btnViewPages")), btnViewCP(find<QAction>(w, "btnViewCP")),
          btnSettings(find<QAction>(w, "btnSettings")), ListView1(find<QTableView>(w, "ListView1")),
          btnSendDocument(find<QAction>(w, "btnSendDocument")),
          SendDocument1(find<QAction>(w, "SendDocument1")) {}

    template <class T> static T* find(const TfrmQueue& w, const char* name) {
        return form::formControl<T>(w, name);
    }

    QSystemTrayIcon* TrayIcon;
    QMenu* PopupMenu1; // the tray icon's menu
    QAction* Show1;
    QAction* Close2; // Exit
    QToolBar* ToolBar1;
    QAction* ResendButton;
    QAction* DeleteAllButton;
    QAction* btnDeleteFax;
    QAction* ExportButton;
    QAction* btnRefresh;
    QAction* btnViewFax;
    QAction* btnViewPages;
    QAction* btnViewCP;
    QAction* btnSettings;
    QTableView* ListView1;
    QAction* btnSendDocument;
    QAction* SendDocument1; // the tray menu's "Send a document..."
};

inline CabinetControls ui(const TfrmQueue& w) {
    return CabinetControls(w);
}

class CabinetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setRoots(program(), user(), QString());
    }

    // A path below the temporary folder.
    QString path(const QString& name) const { return dir.filePath(name); }
    QString program() const { return path(QStringLiteral("prog/")); }
    QString user() const { return path(QStringLiteral("Telvanta/")); }
    // The credentials of the reference server in the user's settings file.
    void storeCredentials() const {
        testutil::writeFile(user() + QStringLiteral("params.ini"),
                            "[SETT]\r\nUSERNAME=demo\r\nPASSW=demo\r\n");
    }

    QTemporaryDir dir;
};
