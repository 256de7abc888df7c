// The balloons one status poll's finished faxes get.
#include "balloonqueue.h"
#include "testutil.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: the faxes a poll found finished and the balloons they must produce, in
// order.
struct BalloonCase {
    const char* name;
    QList<FinishedFax> finished;
    QList<BalloonText> expected;
};

FinishedFax fax(const char* caption, const char* recip) {
    return {QString::fromUtf8(caption), QString::fromUtf8(recip)};
}

BalloonText balloon(const char* title, const char* text) {
    return {QString::fromUtf8(title), QString::fromUtf8(text)};
}

// The rows cover both sides of the limit: three faxes still get a balloon each, four share one. In
// the last row Busy comes first and occurs three times, giving "3 busy, 1 delivered", with the
// captions in lower case only in this summary.
const BalloonCase kBalloonCases[] = {
    {"none", {}, {}},
    {"one", {fax("Delivered", "1555@Ann")}, {balloon("Fax Delivered to: ", "1555@Ann")}},
    {"three, one each in order",
     {fax("Delivered", "1@A"), fax("Busy", "2@B"), fax("Unknown status (42)", "3@C")},
     {balloon("Fax Delivered to: ", "1@A"), balloon("Fax Busy to: ", "2@B"),
      balloon("Fax Unknown status (42) to: ", "3@C")}},
    {"four, one that counts them by caption in first-seen order",
     {fax("Busy", "1@A"), fax("Delivered", "2@B"), fax("Busy", "3@C"), fax("Busy", "4@D")},
     {balloon("Fax File Cabinet", "4 faxes finished: 3 busy, 1 delivered")}},
};

class FinishedFaxBalloons : public ::testing::TestWithParam<BalloonCase> {};

TEST_P(FinishedFaxBalloons, FewGetOneEachManyOneThatCounts) {
    EXPECT_EQ(finishedFaxBalloons(GetParam().finished), GetParam().expected);
}

// googletest accepts only letters, digits and underscores in these names, so row names with spaces
// and commas go through caseName.
INSTANTIATE_TEST_SUITE_P(Polls, FinishedFaxBalloons, ::testing::ValuesIn(kBalloonCases),
                         [](const auto& row) { return testutil::caseName(row.param.name); });

} // namespace
