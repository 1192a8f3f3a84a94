#include "AppInfra/Shell/ui/MainMenu.h"
#include "Support/QtWidgetsTestApplication.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Shell/VarnoliClipboardMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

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

// Every row of the program's menu bar acts on this desktop: no Services submenu (there are no
// services to list) and no Hide rows (Ctrl+H minimised every window of the program, the setup
// assistant too, with nothing but the tray to bring one back).
TEST(VarnoliClipboardMenuTests, EveryRowOfTheMenuBarActsOnThisDesktop) {
    auto app = test::makeOffscreenApplication();
    L10n::apply(AppLanguage::en);
    MainMenu builder(VarnoliClipboardMenu::configuration);
    MainMenu::Built built = builder.build();
    std::unique_ptr<QMenuBar> bar(built.menu);
    EXPECT_EQ(built.services, nullptr);
    std::vector<std::string> titles;
    for (QAction* menu : bar->actions())
        for (QAction* row : menu->menu()->actions()) {
            if (row->isSeparator()) continue;
            titles.push_back(row->text().toStdString());
            EXPECT_TRUE(row->isEnabled()) << titles.back();
            EXPECT_EQ(row->menu(), nullptr) << titles.back() << " opens an empty submenu";
        }
    ASSERT_GE(titles.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 4),
              (std::vector<std::string>{L10n::localized("menu.app.about"), L10n::localized("common.settings"),
                                        L10n::localized("status.checkForUpdates"), L10n::localized("status.quitCompletely")}));
    for (const char* macOnly : {"Services", "Hide Varnoli", "Hide Others", "Show All"})
        EXPECT_EQ(std::find(titles.begin(), titles.end(), macOnly), titles.end()) << macOnly;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
