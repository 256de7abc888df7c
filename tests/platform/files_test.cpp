// Ownership and private folders: what the print spool and the intake rely on
// before they trust or delete anything.
#include "platform.h"
#include "scopedenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh, empty directory under the system's temporary folder, so modes and
// owners changed by one test cannot reach another.
class PrivateFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X's in place, so it needs a writable buffer
        // and root is taken from templ only afterwards.
        std::string templ = (fs::temp_directory_path() / "faxdesk-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root = templ;
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A file or folder of another user: root gives one away; anyone else
    // finds one in the system's own files.
    fs::path foreign(const fs::path& own, const fs::path& system) const {
        // Only root may give a file away, so for other users the path in own is ignored and stays
        // theirs.
        if (::getuid() != 0)
            return system;
        // ADD_FAILURE rather than an ASSERT macro, which would need a function returning void.
        if (::chown(own.c_str(), 65534, 65534) != 0)
            ADD_FAILURE() << "chown " << own;
        return own;
    }
    fs::path root;
};

TEST_F(PrivateFolders, MadeForThisUserOnlyAndLeftAloneWhenPresent) {
    const fs::path folder = root / "spool";
    platform::makePrivateFolder(folder);
    EXPECT_EQ(platform::checkPrivateFolder(folder).verdict,
              platform::PrivateFolderCheck::Verdict::Private);
    EXPECT_EQ(platform::checkPrivateFolder(folder).permissions, 0700u);

    // Adds 0040 to the 0700 the folder was made with, which gives the 0740 expected below.
    fs::permissions(folder, fs::perms::group_read, fs::perm_options::add);
    EXPECT_NO_THROW(platform::makePrivateFolder(folder)); // an existing one is not changed
    EXPECT_EQ(platform::checkPrivateFolder(folder).verdict,
              platform::PrivateFolderCheck::Verdict::OpenToOthers);
    EXPECT_EQ(platform::checkPrivateFolder(folder).permissions, 0740u);

    // Only the last folder of a path is made; an absent parent is an error.
    EXPECT_THROW(platform::makePrivateFolder(root / "missing" / "spool"), platform::SystemError);
}

TEST_F(PrivateFolders, VerdictsOfWhatIsNotAPrivateFolder) {
    using Verdict = platform::PrivateFolderCheck::Verdict;
    const fs::path folder = root / "spool";
    platform::makePrivateFolder(folder);
    const fs::path file = root / "file";
    std::ofstream(file) << "x";
    const fs::path link = root / "link";
    fs::create_directory_symlink(folder, link);

    EXPECT_EQ(platform::checkPrivateFolder(file).verdict, Verdict::NotAFolder);
    // The link's target would pass as Private, so this verdict shows that the link itself is
    // examined.
    EXPECT_EQ(platform::checkPrivateFolder(link).verdict, Verdict::NotAFolder); // never followed
    EXPECT_THROW(platform::checkPrivateFolder(root / "missing"), platform::SystemError);
    const fs::path other = root / "other";
    platform::makePrivateFolder(other);
    EXPECT_EQ(platform::checkPrivateFolder(foreign(other, "/")).verdict, Verdict::OtherOwner);
}

TEST_F(PrivateFolders, OwnershipOfFiles) {
    const fs::path file = root / "job.ini";
    std::ofstream(file) << "[TIFF]\n";
    EXPECT_TRUE(platform::ownedByCurrentUser(file));
    // An absent file counts as not owned, where checkPrivateFolder throws.
    EXPECT_FALSE(platform::ownedByCurrentUser(root / "missing"));
    const fs::path other = root / "other.ini";
    std::ofstream(other) << "[TIFF]\n";
    EXPECT_FALSE(platform::ownedByCurrentUser(foreign(other, "/etc/passwd")));
}

TEST(HomeFolder, FromTheEnvironmentWhenAbsoluteElseFromTheUserDatabase) {
    testutil::ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(platform::homeFolder(), fs::path("/home/someone"));
    home.set("relative/home");
    // The actual folder depends on the machine, so only its being absolute is checked.
    const fs::path fromDatabase = platform::homeFolder();
    EXPECT_TRUE(fromDatabase.is_absolute()) << fromDatabase;
}

} // namespace
