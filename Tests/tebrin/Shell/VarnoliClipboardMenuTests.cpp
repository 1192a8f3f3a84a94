#include "tebrin/Foundations/L10n.h"
#include "tebrin/Shell/VarnoliClipboardMenu.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(VarnoliClipboardMenuTests, TitlesAndTheWebsiteFollowTheInterfaceLanguage) {
    L10n::apply(AppLanguage::ja);
    auto ja = VarnoliClipboardMenu::configuration();
    EXPECT_EQ(ja.appMenuTitle, "Varnoli");
    EXPECT_EQ(ja.quitTitle, L10n::localized("status.quitCompletely"));
    EXPECT_NE(ja.quitTitle, L10n::english("status.quitCompletely"));
    ASSERT_TRUE(ja.help);
    EXPECT_EQ(ja.help->websiteURL, "https://varnoli.jp/");
    EXPECT_EQ(ja.help->supportURL, "mailto:support@varnoli.jp");

    L10n::apply(AppLanguage::en);
    auto en = VarnoliClipboardMenu::configuration();
    EXPECT_EQ(en.help->websiteURL, "https://varnoli.jp/en/");
    EXPECT_EQ(en.quitKey, "");
    EXPECT_EQ(en.edit.redoKey, "Z");
    ASSERT_TRUE(en.window);
    EXPECT_TRUE(en.window->quitKeyClosesWindow);
    EXPECT_EQ(en.aboutTitle, L10n::localized("menu.app.about"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
