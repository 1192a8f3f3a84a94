// `varnoli permissions`: the grants dictation depends on, as the status menu's warning row shows them.
#include "Platform/Accessibility.h"
#include "Platform/AudioCapture.h"
#include "tebrin/Control/DemoSession.h"
#include "tebrin/Control/DictationCommands.h"
#include "tebrin/Dictation/Service/DictationStatusItems.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"

#include <cstdio>

namespace varnoli {
namespace {

// Nothing is asked up front on this desktop: the microphone is granted when the sound server lets
// the capture device open, and denied when it refuses or has no input.
bool microphoneOpens() {
    auto engine = makePulseAudioCapture()->makeEngine();
    engine->installTap(4096, [](const float*, size_t, const AudioFormat&) {});
    if (auto refused = engine->start()) {
        appLog().log(LogLevel::info, "permissions: the microphone did not open: " + *refused);
        return false;
    }
    engine->stop();
    return true;
}

bool accessibilityAnswers() { return makeAtspiAccessibility()->available(); }

}  // namespace

int runPermissions() {
    DictationPermissions permissions(false, {microphoneOpens, accessibilityAnswers});
    std::vector<StatusMenuRow> rows;
    permissions.buildMenuItems(rows, 0);
    permissions.refresh();
    const std::vector<std::string> warnings = permissions.warnings();
    StatusMenuRow& row = rows.at(0);
    row.visible = !warnings.empty();
    row.title.clear();
    for (const std::string& line : warnings)
        row.title += (row.title.empty() ? "" : L10n::localized("dictation.common.listSeparator")) + line;

    std::puts(("permissions: " + demo::sessionText()).c_str());
    std::puts((std::string("permissions: microphone=") + demo::boolText(permissions.microphone) +
               " accessibility=" + demo::boolText(permissions.accessibility)).c_str());
    std::puts(("permissions: warnings=" + demo::listText(warnings)).c_str());
    std::puts((std::string("permissions: menu row hidden=") + demo::boolText(!row.visible) +
               " title=" + (row.title.empty() ? "<empty>" : row.title)).c_str());
    return permissions.microphone ? 0 : 1;
}

}  // namespace varnoli
