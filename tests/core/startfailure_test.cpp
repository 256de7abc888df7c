// A failed start says so in the standard error box wherever a user can see
// one: always on a system that always has a desktop (Windows, where faxdesk.exe
// has no console), where a display or a platform is named; never on the
// offscreen and minimal platforms, where the box would only hang the process.
#include "dialogs.h"
#include "startfailure.h"

#include <gtest/gtest.h>

namespace {

TEST(StartFailure, TheBoxIsShownWhereverAUserCanSeeIt) {
    const struct {
        const char* name;
        DesktopPresence presence;
        bool box;
    } cases[] = {
        {"Windows desktop, nothing set", {"", false, true}, true},
        {"Windows, offscreen platform", {"offscreen", false, true}, false},
        {"Windows, minimal platform", {"minimal", false, true}, false},
        {"Windows, platform named", {"windows:darkmode=0", false, true}, true},
        {"X11 or Wayland display", {"", true, false}, true},
        {"platform named without a display", {"xcb", false, false}, true},
        {"offscreen with options and a display", {"offscreen:fontdir=/f", true, false}, false},
        {"no display at all (a console or a service)", {"", false, false}, false},
    };
    const QString text = QStringLiteral("Timed out handing the job to the running faxdesk");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canShowStartFailureBox(c.presence), c.box);
        bool madeApplication = false;
        reportStartFailure(text, c.presence, [&] {
            madeApplication = true;
            return std::shared_ptr<void>();
        });
        EXPECT_FALSE(madeApplication) << "an application object exists already";
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        if (c.box) {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0].icon, Dialogs::Icon::Error);
            EXPECT_EQ(shown[0].text, text);
        } else {
            EXPECT_TRUE(shown.isEmpty());
        }
    }
}

} // namespace
