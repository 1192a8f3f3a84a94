#pragma once
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsReset.h"
#include "tebrin/Settings/SettingsResetPlan.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the panes' restore-defaults plans are made of; each plan lives with its pane's settings.
namespace varnoli::ResetParts {

std::string text(const char* key);

// Every plan confirms with the same button and ends its body with the sentence that a reset
// cannot be undone.
SettingsResetPlan plan(const char* titleKey, const std::string& body, std::function<void(bool)> apply,
                       const char* checkboxKey = nullptr);

// The pane's save-failed callback while the pane is still open; none once it is gone.
template <class Pane>
std::function<void()> saveFailedOf(const std::weak_ptr<Pane>& pane) {
    auto open = pane.lock();
    return open ? open->onSaveFailed : nullptr;
}

template <class Pane>
void reportSaveFailed(const std::weak_ptr<Pane>& pane) {
    if (auto failed = saveFailedOf(pane)) failed();
}

// The part every plan shares: the pane's settings back to their defaults in the freshly loaded
// settings, saved; a refused save is reported once.
template <class Pane>
void resetAndSave(const std::weak_ptr<Pane>& pane, const std::vector<Config::Key>& keys) {
    auto onSaveFailed = saveFailedOf(pane);
    Config reset = SettingsReset::resetting(keys, Config::reload());
    if (!reset.save() && onSaveFailed) onSaveFailed();
}

}  // namespace varnoli::ResetParts
