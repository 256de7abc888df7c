// haltapp against real processes. Each case runs in haltapp_sandbox: a private
// process namespace that holds only the case's own stand-in processes, so the
// tool can end nothing else on the machine whatever pattern it is given.

#include "testutil.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Outcome {
    bool unavailable = false;
    std::string reason;
    std::string output; // haltapp's standard output
    std::string status; // "exit 0", "signal 9", "timeout"
    std::string ended;  // names of the stand-ins haltapp killed
};

Outcome runSandbox(const std::vector<std::string>& names, const std::vector<std::string>& args) {
    const QString bin = testutil::binDir();
    QStringList arguments{bin + "/haltapp", bin + "/haltapp_dummy"};
    for (const auto& n : names)
        arguments << QString::fromStdString(n);
    arguments << "--";
    for (const auto& a : args)
        arguments << QString::fromStdString(a);

    QProcess sandbox;
    sandbox.start(bin + "/haltapp_sandbox", arguments);
    Outcome outcome;
    if (!sandbox.waitForFinished(60000)) {
        sandbox.kill();
        sandbox.waitForFinished(5000);
        outcome.status = "sandbox did not finish";
        return outcome;
    }
    const QByteArray stdoutText = sandbox.readAllStandardOutput();
    for (const QByteArray& line : stdoutText.split('\n')) {
        if (line.startsWith("sandbox-unavailable: ")) {
            outcome.unavailable = true;
            outcome.reason = line.toStdString();
        } else if (line.startsWith("output=")) {
            outcome.output = QByteArray::fromHex(line.mid(7)).toStdString();
        } else if (line.startsWith("status=")) {
            outcome.status = line.mid(7).toStdString();
        } else if (line.startsWith("ended=")) {
            outcome.ended = line.mid(6).toStdString();
        }
    }
    if (outcome.status.empty() && !outcome.unavailable)
        outcome.status = "sandbox failed: " + stdoutText.toStdString() +
                         sandbox.readAllStandardError().toStdString();
    return outcome;
}

struct Case {
    const char* name;
    std::vector<std::string> processes; // started in this order
    std::vector<std::string> args;      // haltapp's command line
    const char* ended;                  // what haltapp must have killed
};

// Names the case in ctest's listing instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class HaltappProcesses : public ::testing::TestWithParam<Case> {};

TEST_P(HaltappProcesses, EndsOnlyTheLastMatch) {
    const Case& c = GetParam();
    const Outcome outcome = runSandbox(c.processes, c.args);
    if (outcome.unavailable) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "process namespaces are needed in CI: " << outcome.reason;
        GTEST_SKIP() << "no private process namespace on this machine: " << outcome.reason;
    }
    EXPECT_EQ(outcome.output, "Please wait...\n");
    EXPECT_EQ(outcome.status, "exit 0");
    EXPECT_EQ(outcome.ended, c.ended);
}

const Case kCases[] = {
    {"NoArgumentEndsFaxdesk", {"faxdesk", "other"}, {}, "faxdesk"},
    {"EmptyArgumentMeansTheDefault", {"other", "faxdesk"}, {""}, "faxdesk"},
    {"PatternInCapitals", {"faxdesk", "other"}, {"FAXDESK"}, "faxdesk"},
    {"SubstringLastMatchWins", {"faxdesk", "mydesk", "other"}, {"desk"}, "mydesk"},
    {"NoMatchEndsNothing", {"faxdesk", "other"}, {"no-such-program"}, ""},
    {"OnlyTheFirstArgumentCounts", {"faxdesk", "other"}, {"other", "faxdesk"}, "other"},
    {"SelectingItselfStillExitsZero", {"faxdesk"}, {"haltapp"}, ""},
    // A process whose name cannot be read is "unknown", which contains "now":
    // the zombie listed after "snowfall" is the last match, so "snowfall" stays.
    {"UnreadableNameIsUnknown", {"snowfall", "@zombie"}, {"now"}, ""},
    {"ReadableNameMatches", {"@zombie", "snowfall"}, {"now"}, "snowfall"},
    // Only A to Z are lower-cased: "É" stays a capital on both sides.
    {"AccentedCapitalNotLowered", {"CAFÉ"}, {"café"}, ""},
    {"AccentedCapitalSameCase", {"CAFÉ"}, {"cafÉ"}, "CAFÉ"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HaltappProcesses, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
