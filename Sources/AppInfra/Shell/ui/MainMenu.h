#pragma once
#include "AppInfra/Shell/MainMenuConfiguration.h"

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace varnoli {

// Builds the menu bar of the system's own windows (application, Edit, Window and Help menus) from
// a configuration asked anew for every build. Standard edit actions go to the focused widget; the
// quit row ends the application; the Window menu's quit key closes the active window instead when
// the predicate allows it. Main thread only.
class MainMenu {
public:
    using Configuration = MainMenuConfiguration;
    struct Built {
        QMenuBar* menu = nullptr;  // owned by the caller (or the window it is installed into)
        QMenu* services = nullptr;
        QMenu* window = nullptr;
        QMenu* help = nullptr;
        QAction* quitKeyAction = nullptr;  // the Window menu's hidden quit-key row, when configured
    };

    explicit MainMenu(std::function<Configuration()> configuration);
    ~MainMenu();

    std::function<void()> onOpenAbout, onOpenSettings, onCheckForUpdates;
    std::function<bool(QWidget*)> closesOnQuitKey = [](QWidget*) { return true; };
    // Opens a link (the website, the "mailto:" support address); the desktop's opener by default.
    std::function<void(const std::string&)> openURL;

    Built build();
    // Builds and gives the window the menu bar and the quit key.
    void install(QWidget& window);

    void openWebsite();
    void openSupport();
    void closeOnQuitKey();
    const std::optional<Configuration::Help>& help() const { return help_; }

private:
    std::function<Configuration()> configuration_;
    std::optional<Configuration::Help> help_;
    struct Composition;
    std::unique_ptr<Composition> composition_;
};

}  // namespace varnoli
