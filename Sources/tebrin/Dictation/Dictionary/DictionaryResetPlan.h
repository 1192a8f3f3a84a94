#pragma once
#include "tebrin/Settings/SettingsPanes.h"

#include <memory>

namespace varnoli {

// The dictionary pane's restore-defaults plan: it empties the target language's dictionary, which
// it reads afresh each time it is built.
SettingsResetPlan resetPlan(const std::shared_ptr<SettingsDictionaryReset>& pane);

}  // namespace varnoli
