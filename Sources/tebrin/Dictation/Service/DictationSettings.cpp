/*
 * Holds the settings in force and replaces them on reload, telling the sticky notes, read-back and
 * the reload listener in that order.
 */
#include "tebrin/Dictation/Service/DictationSettings.h"

namespace varnoli {

DictationSettings::DictationSettings(Config config, std::shared_ptr<DictationKeyboard> keyboard,
                                     std::shared_ptr<StickyNotes> sticky, std::shared_ptr<ReadAloud> readback,
                                     Load load)
    : config_(std::move(config)),
      load_(std::move(load)),
      keyboard_(std::move(keyboard)),
      sticky_(std::move(sticky)),
      readback_(std::move(readback)) {}

DictationSettings::Applied DictationSettings::reload() {
    // Copied before the load overwrites it, since the comparison below needs both versions.
    Config previous = config_;
    config_ = load_();
    if (sticky_) sticky_->applyConfig(config_);
    // Stopped even when read-back was already off: whatever is still being spoken must end.
    if (readback_ && !config_.readback) readback_->stopReading();
    auto change = DictationHotkeys::configChange(previous, config_);
    // The old settings may be moved away only now, after the comparison has read them.
    Applied applied{std::move(previous), config_, change};
    if (onReloaded) onReloaded(applied);
    return applied;
}

}  // namespace varnoli
