// A test fixture whose tests each get their own runtime folder
// (XDG_RUNTIME_DIR), so the hand-off objects and lock files one test makes are
// private to it.
#pragma once

#include <QByteArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class OwnRuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        old = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", old); }

    QTemporaryDir dir;
    QByteArray old;
};
