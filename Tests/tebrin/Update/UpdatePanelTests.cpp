/*
 * The tests check panelLook(), which turns an update state, the program's name and its running
 * version into the texts, buttons and spinner of the panel. No window is opened; the result is
 * compared as plain values. A table covers the states with a fixed text, and the failed check and
 * the completed update, whose body depends on further fields, follow separately.
 */
#include "tebrin/Update/ui/QtInstallerUpdatePanel.h"

#include "tebrin/Foundations/L10n.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using Kind = InstallerUpdatePanel::State::Kind;

TEST(UpdatePanelTests, EachStateShowsItsTextsButtonsAndSpinner) {
    // The texts are localization keys, looked up when the row is compared, so the table holds in
    // whichever language is active.
    struct Row {
        Kind kind;
        const char* title;
        const char* body;
        const char* primary;  // empty: hidden
        const char* dismiss;
        bool busy, dismissEnabled;
    };
    // The working state alone has its dismiss button disabled. Downloading is busy too, but the
    // user can still put it off.
    const Row rows[] = {
        {Kind::offer, "installer.title", "installer.body.offer", "installer.button.install", "installer.button.later", false, true},
        {Kind::updateAvailable, "update.title", "update.body.available", "update.button.install", "installer.button.later", false, true},
        {Kind::downloading, "update.title", "update.body.downloading", "", "installer.button.later", true, true},
        {Kind::manualDownload, "update.title", "update.body.manualDownload", "update.button.download", "installer.button.later", false, true},
        {Kind::manual, "installer.title", "installer.body.manual", "installer.button.quit", "installer.button.later", false, true},
        {Kind::working, "installer.title", "installer.body.working", "", "installer.button.later", true, false},
        {Kind::failed, "installer.title", "installer.body.failed", "installer.button.quit", "installer.button.later", false, true},
        {Kind::upToDate, "update.title", "update.body.upToDate", "", "common.close", false, true},
        {Kind::checkFailed, "update.title", "update.body.checkFailed", "", "common.close", false, true},
        {Kind::updateFailed, "update.title", "update.body.failed", "", "common.close", false, true},
        {Kind::cleanupFailed, "update.title", "update.body.cleanupFailed", "", "common.close", false, true},
    };
    for (const auto& row : rows) {
        // The value put into the body depends on the state: the program's name for manual and
        // failed, the running version 1.0 for upToDate, and the offered version 2.0 for the rest.
        const std::string arg = row.kind == Kind::manual || row.kind == Kind::failed ? "Varnoli"
                                : row.kind == Kind::upToDate                        ? "1.0"
                                                                                    : "2.0";
        PanelLook look = panelLook({row.kind, "2.0", false, {}}, "Varnoli", "1.0");
        EXPECT_EQ(look.title, L10n::localized(row.title, {"Varnoli"})) << row.body;
        // The body of a failed check depends on the reason, which is empty in this loop; the texts
        // for two reasons are checked below.
        if (row.kind != Kind::checkFailed) {
            EXPECT_EQ(look.body, L10n::localized(row.body, {arg})) << row.body;
        }
        // Tests the first character: an empty key means that no primary button shows, and the
        // label must then be empty too.
        EXPECT_EQ(look.primary, *row.primary ? L10n::localized(row.primary) : "") << row.body;
        EXPECT_EQ(look.dismiss, L10n::localized(row.dismiss)) << row.body;
        EXPECT_EQ(look.busy, row.busy) << row.body;
        EXPECT_EQ(look.dismissEnabled, row.dismissEnabled) << row.body;
    }
    // A failed check says why: the network where the server was not reached.
    L10n::apply(AppLanguage::en);
    // Compared with the literal English text, which is why the language is set first.
    EXPECT_EQ(panelLook({Kind::checkFailed, {}, false, "network"}, "Varnoli", "1.0").body,
              "Could not check for updates. The update server could not be reached: check the network connection, "
              "then try again.");
    EXPECT_EQ(panelLook({Kind::checkFailed, {}, false, "answer"}, "Varnoli", "1.0").body,
              "Could not check for updates. The update server's answer could not be used. Try again later.");
    // The state names no version, so the body uses the running one, 1.0. The flag adds the cleanup
    // message after a blank line; the update still counts as completed.
    PanelLook completed = panelLook({Kind::completed, {}, true, {}}, "Varnoli", "1.0");
    EXPECT_EQ(completed.title, L10n::localized("update.title.completed"));
    EXPECT_EQ(completed.body, L10n::localized("update.body.completed", {"1.0"}) + "\n\n" +
                                  L10n::localized("update.body.cleanupFailed"));
    EXPECT_EQ(panelLook({Kind::completed, {}, false, {}}, "Varnoli", "1.0").body, L10n::localized("update.body.completed", {"1.0"}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
