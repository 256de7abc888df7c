#include "platform.h"
#include "runtimefolder.h"
#include "scopedenv.h"
#include "servermutex.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ServerMutexes : public OwnRuntimeFolder {
protected:
    std::string folder() const { return dir.path().toStdString() + "/faxdesk"; }
    std::string lockPath(const std::string& name) const { return folder() + "/" + name + ".lock"; }
};

TEST_F(ServerMutexes, CreatesAPrivateLockFileAndOpensItAgain) {
    {
        platform::ServerMutex first("Test server mutex");
        EXPECT_TRUE(first.createdByThisProcess());
        struct stat st {};
        ASSERT_EQ(::lstat(lockPath("Test server mutex").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, ::getuid());
        ASSERT_EQ(::lstat(folder().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        platform::ServerMutex again("Test server mutex");
        EXPECT_FALSE(again.createdByThisProcess());
    }
    // A later start finds the file of an earlier one and uses it.
    platform::ServerMutex later("Test server mutex");
    EXPECT_FALSE(later.createdByThisProcess());
    // A separator in the name stays inside the folder.
    platform::ServerMutex slashed("../escape");
    EXPECT_EQ(::access(lockPath(".._escape").c_str(), F_OK), 0);
}

// What may lie at the lock file's path before the program starts, and must not
// be used: the program refuses to start rather than hold it.
TEST_F(ServerMutexes, RefusesALockFileItCannotTrust) {
    struct Case {
        const char* what;
        std::function<bool(const std::string& path)> plant; // false: cannot be set up here
    };
    const std::string target = dir.path().toStdString() + "/target";
    const Case cases[] = {
        {"a link to another file",
         [&](const std::string& path) {
             const int fd = ::open(target.c_str(), O_CREAT | O_WRONLY, 0600);
             ::close(fd);
             return ::symlink(target.c_str(), path.c_str()) == 0;
         }},
        {"a folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }},
        {"a pipe", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }},
        {"a file of another user",
         [](const std::string& path) {
             // Only a privileged test run can make a file for someone else.
             if (::geteuid() != 0)
                 return false;
             const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0666);
             const bool made = fd >= 0 && ::fchown(fd, 65534, 65534) == 0;
             ::close(fd);
             return made;
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "Planted " + std::to_string(n++);
        {
            platform::ServerMutex makeFolder("folder maker"); // the runtime folder exists
        }
        if (!c.plant(lockPath(name))) {
            ASSERT_EQ(std::string(c.what), "a file of another user") << "cannot set up";
            continue;
        }
        EXPECT_THROW(platform::ServerMutex mutex(name), platform::SystemError);
    }
}

// Without a runtime folder of the session that is private to the user, the
// objects go to a private folder in the user's home, which no other user can
// make first.
TEST_F(ServerMutexes, WithoutAPrivateSessionFolderTheObjectsLieInTheHomeFolder) {
    const std::string home = dir.path().toStdString() + "/home";
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    const std::string shared = dir.path().toStdString() + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    const std::string link = dir.path().toStdString() + "/link";
    ASSERT_EQ(::symlink(dir.path().toStdString().c_str(), link.c_str()), 0);
    const testutil::ScopedEnv homeSet("HOME", QByteArray::fromStdString(home));

    const std::pair<const char*, const char*> cases[] = {
        {"unset", nullptr},
        {"relative", "run"},
        {"open to others", shared.c_str()},
        {"a link", link.c_str()},
        {"missing", "/nonexistent-runtime-folder"},
    };
    int n = 0;
    for (const auto& [what, value] : cases) {
        SCOPED_TRACE(what);
        const testutil::ScopedEnv runtime("XDG_RUNTIME_DIR",
                                          value ? QByteArray(value) : QByteArray());
        const std::string name = "Home " + std::to_string(n++);
        platform::ServerMutex mutex(name);
        EXPECT_TRUE(mutex.createdByThisProcess());
        EXPECT_EQ(::access((home + "/.cache/faxdesk/run/" + name + ".lock").c_str(), F_OK), 0);
        EXPECT_NE(::access((shared + "/faxdesk").c_str(), F_OK), 0);
    }
    for (const char* level : {"/.cache", "/.cache/faxdesk", "/.cache/faxdesk/run"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((home + level).c_str(), &st), 0) << level;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << level;
    }
}

} // namespace
