// The global atom table: reference counts, deletion and the limits the system
// table has.
#include "platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GlobalAtoms, AddCountsReferencesAndDeleteDropsThem) {
    const std::u16string job = u"/jobs/print job.ini\x1b/jobs/print job.ini";
    const auto atom = platform::globalAddAtom(job);
    ASSERT_NE(atom, 0);
    EXPECT_GE(atom, 0xC000);
    EXPECT_EQ(platform::globalAddAtom(job), atom);
    EXPECT_EQ(platform::globalFindAtom(u"/JOBS/PRINT JOB.INI\x1b/jobs/print job.ini"), atom);

    EXPECT_TRUE(platform::globalDeleteAtom(atom));
    EXPECT_EQ(platform::globalFindAtom(job), atom); // one reference left
    EXPECT_TRUE(platform::globalDeleteAtom(atom));
    EXPECT_EQ(platform::globalFindAtom(job), 0);
    EXPECT_FALSE(platform::globalDeleteAtom(atom));
    EXPECT_FALSE(platform::globalDeleteAtom(0));
}

TEST(GlobalAtoms, RefusedTexts) {
    EXPECT_EQ(platform::globalAddAtom(u""), 0);
    EXPECT_EQ(platform::globalAddAtom(std::u16string(256, u'x')), 0);
    const auto longest = platform::globalAddAtom(std::u16string(255, u'x'));
    EXPECT_NE(longest, 0);
    EXPECT_TRUE(platform::globalDeleteAtom(longest));
}

TEST(GlobalAtoms, NumbersOfDeletedAtomsAreGivenOutAgain) {
    // The table holds at most 0x3FFF atoms at once, not 0x3FFF over the
    // process's life: a long-running cabinet adds one per print job.
    for (int i = 0; i < 0x4100; ++i) {
        const std::string name = "job " + std::to_string(i);
        const auto atom = platform::globalAddAtom(std::u16string(name.begin(), name.end()));
        ASSERT_NE(atom, 0) << i;
        ASSERT_TRUE(platform::globalDeleteAtom(atom));
    }
}

} // namespace
