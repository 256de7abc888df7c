#pragma once
// The fixture of the cabinet window tests: the program and user folders below
// one temporary folder, set as the roots before the window is made.

#include "formbuilder.h"
#include "queue.h"
#include "roots.h"
#include "testutil.h"
#include "windowtest.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <gtest/gtest.h>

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
