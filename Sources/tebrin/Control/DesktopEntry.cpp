#include "tebrin/Control/DesktopEntry.h"

#include "TebrinAPI/Control/LaunchArguments.h"
#include "tebrin/Control/DemoCommands.h"
#include "tebrin/Control/DemoSession.h"
#include "tebrin/Control/DictationCommands.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/History/MigrateStore.h"
#include "tebrin/Dictation/Sticky/ui/StickyDemo.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Shell/ui/ActivationDemo.h"

namespace varnoli {

int runDesktopCommand(const std::vector<std::string>& arguments) {
    const LaunchMode mode = LaunchArguments::parse(arguments);
    // These two look at their words before anything of the data folder or the settings is made.
    if (auto* languages = mode.as<LaunchMode::Languages>()) return runLanguages(languages->code);
    if (auto* file = mode.as<LaunchMode::DictateFile>()) return runDictateFile(file->path, file->mode);
    // Before anything is read: without a screen they say so in one line.
    if (mode.as<LaunchMode::Hotkeys>() && !demo::requireDisplay("hotkeys")) return 1;
    if (mode.as<LaunchMode::InsertDemo>() && !demo::requireDisplay("insert-demo")) return 1;
    if (mode.as<LaunchMode::InputSourceDemo>() && !demo::requireDisplay("input-source-demo")) return 1;
    if (mode.as<LaunchMode::ActivationDemo>() && !demo::requireDisplay("activation-demo")) return 1;
    if (mode.as<LaunchMode::HudDemo>() && !demo::requireDisplay("hud-demo")) return 1;
    L10n::apply(Config::current().language);
    if (auto* migrate = mode.as<LaunchMode::MigrateStore>()) return MigrateStore::run(migrate->dryRun);
    if (mode.as<LaunchMode::Permissions>()) return runPermissions();
    if (auto* hotkeys = mode.as<LaunchMode::Hotkeys>()) return runHotkeys(hotkeys->seconds);
    if (auto* insert = mode.as<LaunchMode::InsertDemo>()) return runInsertDemo(insert->seconds);
    if (auto* readback = mode.as<LaunchMode::ReadbackDemo>()) return runReadbackDemo(readback->seconds);
    if (auto* warmUp = mode.as<LaunchMode::WarmUpDemo>()) return runWarmUpDemo(warmUp->seconds);
    if (auto* outcome = mode.as<LaunchMode::OutcomeDemo>()) return runOutcomeDemo(outcome->seconds);
    if (mode.as<LaunchMode::InputSourceDemo>()) return runInputSourceDemo();
    if (auto* hud = mode.as<LaunchMode::HudDemo>()) return runHUDDemo(hud->seconds);
    if (mode.as<LaunchMode::ActivationDemo>()) {
        DemoSession session;
        return runActivationDemo();
    }
    if (auto* sticky = mode.as<LaunchMode::StickyDemo>()) {
        DemoSession session;
        // The demonstration's board saves what it does: it works on a private copy of the notes.
        PrivateStickyFiles privateFiles;
        return runStickyDemo(sticky->seconds);
    }
    if (mode.as<LaunchMode::LogDemo>()) return runLogDemo();
    if (mode.as<LaunchMode::DriftDemo>()) return runDriftDemo();
    return 2;  // the caller sends only the commands above
}

}  // namespace varnoli
