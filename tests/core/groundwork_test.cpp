// The pieces every window shares: the handler guard, the scope guard, the
// Dialogs seam's web-address opener and balloon, and new correlations.
#include "correlation.h"
#include "dialogs.h"
#include "errors.h"
#include "guard.h"
#include "scopeexit.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

struct GuardCase {
    const char* name;
    std::function<void()> handler;
    QString shown; // the error box's text; empty: no box
};

// GoogleTest finds this by argument lookup, so it has to stay in GuardCase's namespace; without it
// a failing case is printed as raw bytes.
void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << c.name;
}

class GuardedHandler : public ::testing::TestWithParam<GuardCase> {};

TEST_P(GuardedHandler, AnErrorLeavingItIsShownAndTheProgramGoesOn) {
    const GuardCase& c = GetParam();
    // An exception that got past guarded() would end the test here, so reaching the next line
    // already proves the second half of the test's name.
    guarded(nullptr, c.handler);
    const auto shown = Dialogs::takeShown();
    if (c.shown.isEmpty()) {
        EXPECT_TRUE(shown.isEmpty());
    } else {
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].icon, Dialogs::Icon::Error);
        EXPECT_EQ(shown[0].text, c.shown);
    }
}

// The last argument turns a row's name into part of the test's name, so names here may hold
// letters, digits and underscores but no blanks, and must differ.
INSTANTIATE_TEST_SUITE_P(
    Errors, GuardedHandler,
    ::testing::Values(GuardCase{"AppError", [] { throw AppError(QStringLiteral("Disk full")); },
                                QStringLiteral("Disk full")},
                      GuardCase{"StdException", [] { throw std::runtime_error("bad thing"); },
                                QStringLiteral("bad thing")},
                      GuardCase{"NoError", [] {}, QString()}),
    [](const auto& row) { return std::string(row.param.name); });

// A box in test mode takes the queued answer only when it offers that button;
// anything else fails the test and the box gets its first button.
TEST(DialogsSeam, AQueuedAnswerMustBeAmongTheButtons) {
    using Dialogs::Button;
    const struct {
        const char* name;
        std::optional<Button> queued;
        QList<Button> buttons;
        Button result;
        const char* failure; // nullptr: none
    } cases[] = {
        {"offered answer", Button::No, {Button::Yes, Button::No}, Button::No, nullptr},
        {"answer not offered",
         Button::Yes,
         {Button::Ok, Button::Cancel},
         Button::Ok,
         "answer Yes is not among the buttons"},
        {"answer to a box with only Ok",
         Button::Cancel,
         {Button::Ok},
         Button::Ok,
         "answer Cancel is not among the buttons"},
        {"question without answer",
         std::nullopt,
         {Button::Yes, Button::No},
         Button::Yes,
         "shown with no answer queued"},
        {"one button needs no answer", std::nullopt, {Button::Ok}, Button::Ok, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.queued)
            Dialogs::queueAnswer(*c.queued);
        Button result{};
        // Run directly or inside EXPECT_NONFATAL_FAILURE, which catches the failure that
        // Dialogs::message reports and requires it to be the single one with that text. The result
        // goes to a variable outside, so both paths check it below.
        auto ask = [&] {
            result = Dialogs::message(nullptr, Dialogs::Icon::Question, QString(),
                                      QStringLiteral("Go on?"), c.buttons);
        };
        if (c.failure)
            EXPECT_NONFATAL_FAILURE(ask(), c.failure);
        else
            ask();
        EXPECT_EQ(result, c.result);
        // A refused answer is used up too: left in the queue, Yes from the second row would answer
        // the box of a later one.
        EXPECT_TRUE(Dialogs::unusedAnswers().isEmpty());
        // Empties the record of shown boxes, so that the next test does not find these.
        Dialogs::takeShown();
    }
}

TEST(HandlerGuard, ConnectedHandlersRunInTheGuardWithOrWithoutTheSignalsArguments) {
    QPushButton button;
    button.setCheckable(true);
    int plainCalls = 0;
    bool lastChecked = false;
    // clicked carries a bool that this handler does not take, while the toggled handler below
    // takes its own. The exception must be caught before it returns into Qt's signal delivery,
    // which does not support one thrown from a slot.
    connectGuarded(&button, &QPushButton::clicked, &button, [&] {
        ++plainCalls;
        throw AppError(QStringLiteral("from a click"));
    });
    connectGuarded(&button, &QPushButton::toggled, &button, [&](bool on) { lastChecked = on; });
    // The click checks the button first, so toggled(true) is sent before clicked throws.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(plainCalls, 1);
    EXPECT_TRUE(lastChecked);
    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("from a click"));
}

TEST(ScopeExitGuard, RunsOnReturnAndOnException) {
    int restored = 0;
    {
        // The guard needs a name: as an unnamed temporary it would run at the end of this line and
        // not at the closing brace.
        const auto g = onScopeExit([&] { ++restored; });
    }
    EXPECT_EQ(restored, 1);
    try {
        const auto g = onScopeExit([&] { ++restored; });
        throw AppError(QStringLiteral("x"));
    } catch (const AppError&) {
    }
    EXPECT_EQ(restored, 2);
}

// The scheme decides, in either letter case, and an address with a scheme but nothing after it is
// refused as well.
TEST(WebAddressOpener, OnlyHttpHttpsAndMailtoAreOpened) {
    struct Case {
        const char* address;
        bool opened;
    };
    const Case cases[] = {
        {"http://example.com/", true},
        {"https://example.com/fax?x=1", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"mailto:help@example.com", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"smb://host/share", false},
        {"http://", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(Dialogs::openWebAddress(QString::fromLatin1(c.address)), c.opened);
        // Taking the list also empties it; otherwise the second opened address would count 2 here.
        EXPECT_EQ(Dialogs::takeOpened().size(), c.opened ? 1 : 0);
    }
}

TEST(TrayBalloon, IsRecordedInTestModeEvenWithoutATray) {
    Dialogs::showBalloon(nullptr, nullptr, QStringLiteral("Fax to: Ann"), QStringLiteral("Sent"),
                         3000);
    const auto balloons = Dialogs::takeBalloons();
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_EQ(balloons[0].title, QStringLiteral("Fax to: Ann"));
    EXPECT_EQ(balloons[0].text, QStringLiteral("Sent"));
    EXPECT_EQ(balloons[0].msecs, 3000);
}

TEST(Correlation, NewOnesAre32UpperCaseHexDigitsAndDistinct) {
    static const QRegularExpression form(QStringLiteral("^[0-9A-F]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString c = newCorrelation();
        ASSERT_TRUE(form.match(c).hasMatch()) << c.toStdString();
        EXPECT_TRUE(isValidCorrelation(c));
        seen.insert(c);
    }
    // A set drops duplicates, so 100 entries mean that no two of the 100 values were equal.
    EXPECT_EQ(seen.size(), 100);
}
