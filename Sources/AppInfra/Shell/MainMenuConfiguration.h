#pragma once
#include <optional>
#include <string>

namespace varnoli {

// The plain description from which MainMenu builds the menu bar of the system's windows. An
// optional title that is none leaves its row (or menu) out.
struct MainMenuConfiguration {
    struct HideTitles {
        std::string hide, hideOthers, showAll;
    };
    struct Edit {
        std::string title, undo, redo, redoKey, cut, copy, paste, delete_, selectAll;
        bool separatorBeforeSelectAll = false;
    };
    struct Window {
        std::string title, close, bringAllToFront;
        bool quitKeyClosesWindow = false;
    };
    struct Help {
        std::string title, websiteTitle, websiteURL, supportTitle, supportURL;
    };

    std::string appMenuTitle;
    std::optional<std::string> aboutTitle, settingsTitle, updateTitle, servicesTitle;
    std::optional<HideTitles> hideTitles;
    std::string quitTitle;
    std::string quitKey;  // empty for none
    Edit edit;
    std::optional<Window> window;
    std::optional<Help> help;
};

}  // namespace varnoli
