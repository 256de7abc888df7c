// A test fixture whose tests each get their own runtime folder
// (XDG_RUNTIME_DIR), so the hand-off objects and lock files one test makes are
// private to it.
#pragma once

#include "scopedenv.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

class OwnRuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QTemporaryDir dir;
    testutil::ScopedEnv runtimeFolder{"XDG_RUNTIME_DIR", dir.path().toUtf8()};
};
