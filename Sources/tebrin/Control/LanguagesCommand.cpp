// `varnoli languages`: which interface catalogues are present and how the texts resolve in each
// interface language.
#include "AppInfra/Shell/LoginItem.h"
#include "tebrin/Control/DemoSession.h"
#include "tebrin/Control/DictationCommands.h"
#include "tebrin/Dictation/Keys/TriggerLabel.h"
#include "tebrin/Foundations/SocketIO.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"
#include "Platform/PreferencesStore.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>

namespace varnoli {
namespace {

// Pads on the right, counting bytes: "en" gets seven spaces at the default width. Text of nine
// bytes or more comes back unchanged, with no space after it.
std::string padded(std::string_view text, size_t width = 9) {
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

// Applies the language and leaves it applied, since the localized lookups read the active one. The
// caller has to put the configured language back.
void printLanguage(AppLanguage language) {
    L10n::apply(language, true);
    demo::print(padded(rawValue(language)) + "resolved=" + padded(L10n::activeCode()) + "lproj=" +
          L10n::localized("common.settings") + "  |  dictation=" + L10n::localized("dictation.menu.addWord"));
    demo::print(std::string(9, ' ') + "status=" + L10n::localized("dictation.status.idle") + "  |  settings=" +
          L10n::localized("dictation.settings.tab.appearance") + "  |  formatted=" +
          L10n::localized("dictation.status.listeningWithTrigger", {stopKeyLabel("control:toggle")}));
}

// The stored interface language, read alone: the whole settings record would seed the dictation
// files, and this command only prints.
AppLanguage configuredLanguage() {
    // A missing value or one that is not a string falls back to the system language, as does a
    // string that names no known language.
    const nlohmann::json stored = openApplicationPreferences()->value("language");
    if (!stored.is_string()) return AppLanguage::system;
    return parseAppLanguage(stored.get<std::string>()).value_or(AppLanguage::system);
}

}  // namespace

// Without a code it prints every offered language, with a code just that one. Returns 2 for an
// unknown code, otherwise 0, even when the catalogue is missing.
int runLanguages(const std::optional<std::string>& code) {
    const AppLanguage configured = configuredLanguage();
    // The error_code form makes an unreadable or absent folder count as "no catalogue" instead of
    // throwing.
    std::error_code missing;
    const bool catalogue = std::filesystem::is_regular_file(L10n::resourcesDir() / "l10n" / "en.json", missing);
    demo::print(std::string("catalogs: bundle=") + (catalogue ? "yes" : "no") + " sourceTreeFallback=off");
    if (!catalogue && LoginItem::isRunningFromAppBundle())
        demo::print("catalogs: no Resources/*.lproj inside the app bundle — every varnoli label will render as its raw "
              "dot-path key. The bundle was assembled without the localization catalogs (build.sh / "
              "packaging/make-app.sh copy them).");
    demo::print("setting: jp.varnoli.app language=" + std::string(rawValue(configured)));

    std::vector<AppLanguage> languages(allAppLanguages.begin(), allAppLanguages.end());
    if (code) {
        const std::optional<AppLanguage> chosen = parseAppLanguage(*code);
        if (!chosen) {
            std::string offered;
            for (AppLanguage each : allAppLanguages) offered += (offered.empty() ? "" : " ") + std::string(rawValue(each));
            // Standard output is flushed first, so the lines already printed come before the error
            // when both streams go to the same place.
            std::fflush(stdout);
            SocketIO::printError("varnoli: unknown language '" + *code + "'; offered: " + offered);
            L10n::apply(configured, true);
            return 2;
        }
        languages = {*chosen};
    }
    for (AppLanguage language : languages) printLanguage(language);
    // The loop leaves the last printed language active, so the configured one is applied again.
    L10n::apply(configured, true);
    return 0;
}

}  // namespace varnoli
