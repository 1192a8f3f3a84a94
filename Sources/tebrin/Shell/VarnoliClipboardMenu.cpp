#include "tebrin/Shell/VarnoliClipboardMenu.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Desktop/ProductLinks.h"

namespace varnoli {

MainMenuConfiguration VarnoliClipboardMenu::configuration() {
    auto t = [](std::string_view key) { return L10n::localized(key); };
    MainMenuConfiguration config;
    config.appMenuTitle = "Varnoli";
    config.aboutTitle = t("menu.app.about");
    config.settingsTitle = t("common.settings");
    config.updateTitle = t("status.checkForUpdates");
    // No Services menu and no Hide rows: this desktop has no services to list, and hiding belongs to
    // the window manager (a program's own Hide left its windows reachable only from the tray).
    config.quitTitle = t("status.quitCompletely");
    config.quitKey = "";
    config.edit = {t("menu.edit"),  t("menu.edit.undo"),  t("menu.edit.redo"),   "Z",  t("menu.edit.cut"),
                   t("menu.edit.copy"), t("menu.edit.paste"), t("menu.edit.delete"), t("menu.edit.selectAll"), false};
    config.window = MainMenuConfiguration::Window{t("menu.window"), t("menu.window.close"),
                                                  t("menu.window.bringAllToFront"), true};
    config.help = MainMenuConfiguration::Help{t("menu.help"), t("menu.help.website"),
                                              ProductLinks::website(L10n::activeCode()), t("menu.help.contactSupport"),
                                              ProductLinks::support()};
    return config;
}

}  // namespace varnoli
