/*
 * Builds real menu bars and drawings on an offscreen Qt application and compares them with literal
 * values. The menu tests start from one shared configuration, flatten menus into strings and
 * trigger actions to see the callbacks run; the drawing tests write small PNG files or load the
 * shipped ones. The application is created first in each test because widgets and pixmaps need it,
 * and a built bar is held by a later local, so it is destroyed before the application.
 */
#include "AppInfra/Shell/ui/CatArt.h"
#include "Support/QtWidgetsTestApplication.h"
#include "AppInfra/Shell/ui/MainMenu.h"
#include "Support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// The rows of a menu as "title [shortcut]" with "-" for separators.
std::vector<std::string> rows(const QMenu& menu) {
    std::vector<std::string> out;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            out.push_back("-");
            continue;
        }
        std::string row = action->text().toStdString();
        // toString() gives the portable form by default, so the expected texts do not depend on
        // the platform's key names.
        if (!action->shortcut().isEmpty()) row += " [" + action->shortcut().toString().toStdString() + "]";
        out.push_back(row);
    }
    return out;
}

MainMenuConfiguration fullConfiguration() {
    MainMenuConfiguration c;
    c.appMenuTitle = "App";
    c.aboutTitle = "About";
    c.settingsTitle = "Settings";
    c.updateTitle = "Update";
    c.servicesTitle = "Services";
    c.hideTitles = MainMenuConfiguration::HideTitles{"Hide", "Hide Others", "Show All"};
    c.quitTitle = "Quit";
    c.quitKey = "";
    c.edit = {"Edit", "Undo", "Redo", "Z", "Cut", "Copy", "Paste", "Delete", "Select All", false};
    c.window = MainMenuConfiguration::Window{"Window", "Close", "Front", true};
    c.help = MainMenuConfiguration::Help{"Help", "Website", "https://example.test/en/", "Support", "mailto:s@example.test"};
    return c;
}

TEST(MainMenuTests, BuildsEveryMenuFromTheConfiguration) {
    auto app = test::makeOffscreenApplication();
    MainMenu builder([] { return fullConfiguration(); });
    std::vector<std::string> called;
    builder.onOpenAbout = [&] { called.push_back("about"); };
    auto built = builder.build();
    std::unique_ptr<QMenuBar> bar(built.menu);
    auto menus = bar->actions();
    // An assertion, because the lines below index into the list.
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(rows(*menus[0]->menu()), (std::vector<std::string>{"About", "-", "Settings [Ctrl+,]", "-", "Update", "-",
                                                                 "Services", "-", "Hide [Ctrl+H]",
                                                                 "Hide Others [Ctrl+Alt+H]", "Show All", "-", "Quit"}));
    // The upper-case redo key "Z" comes out as Ctrl+Shift+Z.
    EXPECT_EQ(rows(*menus[1]->menu()),
              (std::vector<std::string>{"Undo [Ctrl+Z]", "Redo [Ctrl+Shift+Z]", "-", "Cut [Ctrl+X]", "Copy [Ctrl+C]",
                                        "Paste [Ctrl+V]", "Delete", "Select All [Ctrl+A]"}));
    EXPECT_EQ(rows(*built.window), (std::vector<std::string>{"Close [Ctrl+W]", "-", "Front"}));
    // With an empty quitKey the Quit row shows no shortcut; Ctrl+Q sits on an action of its own.
    ASSERT_NE(built.quitKeyAction, nullptr);
    EXPECT_EQ(built.quitKeyAction->shortcut().toString(), "Ctrl+Q");
    EXPECT_EQ(rows(*built.help), (std::vector<std::string>{"Website", "Support"}));
    EXPECT_NE(built.services, nullptr);

    menus[0]->menu()->actions()[0]->trigger();
    EXPECT_EQ(called, (std::vector<std::string>{"about"}));
}

TEST(MainMenuTests, OptionalPartsLeftOutAndKeysFollowTheConfiguration) {
    auto app = test::makeOffscreenApplication();
    MainMenuConfiguration c = fullConfiguration();
    c.aboutTitle.reset();
    c.settingsTitle.reset();
    c.updateTitle.reset();
    c.servicesTitle.reset();
    c.hideTitles.reset();
    c.window.reset();
    c.help.reset();
    c.edit.redoKey = "";
    c.quitKey = "q";
    c.edit.separatorBeforeSelectAll = true;
    // The configuration is captured by reference, so the changes above must be made before build()
    // is called.
    MainMenu builder([&] { return c; });
    auto built = builder.build();
    std::unique_ptr<QMenuBar> bar(built.menu);
    ASSERT_EQ(bar->actions().size(), 2);
    // The separators go with the parts they set off: Quit stands alone, and now carries the "q"
    // key itself.
    EXPECT_EQ(rows(*bar->actions()[0]->menu()), (std::vector<std::string>{"Quit [Ctrl+Q]"}));
    EXPECT_EQ(rows(*bar->actions()[1]->menu()),
              (std::vector<std::string>{"Undo [Ctrl+Z]", "Redo", "-", "Cut [Ctrl+X]", "Copy [Ctrl+C]", "Paste [Ctrl+V]",
                                        "Delete", "-", "Select All [Ctrl+A]"}));
    EXPECT_EQ(built.services, nullptr);
    EXPECT_EQ(built.window, nullptr);
    EXPECT_EQ(built.help, nullptr);
}

TEST(MainMenuTests, LinksOpenOnlyAfterABuildWithHelp) {
    auto app = test::makeOffscreenApplication();
    MainMenu builder([] { return fullConfiguration(); });
    std::vector<std::string> opened;
    builder.openURL = [&](const std::string& url) { opened.push_back(url); };
    builder.openWebsite();  // before any build: nothing
    EXPECT_TRUE(opened.empty());
    auto built = builder.build();
    std::unique_ptr<QMenuBar> bar(built.menu);
    // The website comes first and support second; both links, the mail one included, go through
    // openURL.
    built.help->actions()[0]->trigger();
    built.help->actions()[1]->trigger();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.test/en/", "mailto:s@example.test"}));
}

TEST(MainMenuTests, QuitKeyClosesOnlyAWindowThePredicateAllows) {
    auto app = test::makeOffscreenApplication();
    MainMenu builder([] { return fullConfiguration(); });
    builder.closeOnQuitKey();  // no active window: nothing happens
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    // Without an active window the key does nothing, and the first check below would pass without
    // testing the predicate.
    ASSERT_EQ(QApplication::activeWindow(), &window);
    builder.closesOnQuitKey = [](QWidget*) { return false; };
    builder.closeOnQuitKey();
    EXPECT_TRUE(window.isVisible());
    builder.closesOnQuitKey = [](QWidget*) { return true; };
    builder.closeOnQuitKey();
    EXPECT_FALSE(window.isVisible());
}

TEST(CatArtTests, BothDensitiesNeededAndTheHeightKeepsTheProportions) {
    auto app = test::makeOffscreenApplication();
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "art");
    // A failed ASSERT leaves only this lambda, not the test, and it needs the lambda to return
    // void.
    auto png = [&](const std::string& name, int w, int h) {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(Qt::black);
        ASSERT_TRUE(image.save(QString::fromStdString((dir.path() / "art" / name).string()), "PNG"));
    };
    png("cat.png", 112, 90);
    png("cat@2x.png", 224, 180);
    png("only1x.png", 10, 10);
    png("only2x@2x.png", 20, 20);
    // Its double-density partner is a valid image, so only the unreadable file can be the cause of
    // the failure.
    test::writeFile(dir.path() / "art" / "broken.png", "not a png");
    png("broken@2x.png", 20, 20);

    auto cat = CatArt::image("cat", 56, dir.path());
    ASSERT_TRUE(cat);
    // The height follows from the file: 90 * 56 / 112 = 45. The pixmaps keep their own pixels, 112
    // and 224 wide.
    EXPECT_EQ(cat->size, QSizeF(56, 45));
    EXPECT_EQ(cat->oneX.width(), 112);
    EXPECT_EQ(cat->twoX.width(), 224);
    for (const char* missing : {"only1x", "only2x", "broken", "absent"})
        EXPECT_FALSE(CatArt::image(missing, 56, dir.path())) << missing;

    std::unique_ptr<QLabel> view(CatArt::decorativeView(*cat));
    EXPECT_EQ(view->size(), QSize(56, 45));
}

TEST(CatArtTests, TheShippedDrawingsLoad) {
    auto app = test::makeOffscreenApplication();
    // Naming std::pair once fixes the list's element type; the other braces convert to it. No
    // folder is passed, so the default one is used.
    for (auto [name, width] : {std::pair{"cat-peek", 56}, {"cat-stalking", 64}, {"cat-surprised", 56}}) {
        auto cat = CatArt::image(name, width);
        ASSERT_TRUE(cat) << name;
        EXPECT_EQ(cat->size.width(), width);
        // The double-density drawing must have exactly twice the pixels across, or the two would
        // not match in size on screen.
        EXPECT_EQ(cat->twoX.width(), 2 * cat->oneX.width()) << name;
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
