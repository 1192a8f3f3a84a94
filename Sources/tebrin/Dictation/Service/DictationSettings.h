#pragma once
#include "tebrin/Dictation/Keys/DictationHotkeys.h"
#include "tebrin/Settings/Config.h"

#include <functional>
#include <memory>

namespace varnoli {

// The dictation settings as last applied. Settings are otherwise reloaded by each component when
// it acts; the few long-lived parts that must follow a change at once (the sticky-note board,
// read-back, the dictation hotkeys) are told here. One per process, used on the main thread.
class DictationSettings {
public:
    // What the holder asks of the sticky-note controller: take the new settings (opacity, limit).
    class StickyNotes {
    public:
        virtual ~StickyNotes() = default;
        virtual void applyConfig(const Config& config) = 0;
    };
    // What the holder asks of the read-back controller: stop speaking at once.
    class ReadAloud {
    public:
        virtual ~ReadAloud() = default;
        virtual void stopReading() = 0;
    };

    struct Applied {
        Config previous;  // in force before the reload
        Config config;    // just loaded, now in force
        DictationHotkeys::ConfigChange change;
    };

    using Load = std::function<Config()>;

    explicit DictationSettings(Config config, std::shared_ptr<DictationKeyboard> keyboard = nullptr,
                               std::shared_ptr<StickyNotes> sticky = nullptr,
                               std::shared_ptr<ReadAloud> readback = nullptr, Load load = &Config::reload);

    // Loads the settings, hands them to the sticky notes, stops read-back when it is switched off,
    // and reports which kinds of hotkey settings changed (also to onReloaded).
    Applied reload();

    const Config& config() const { return config_; }
    const std::shared_ptr<DictationKeyboard>& keyboard() const { return keyboard_; }

    std::function<void(const Applied&)> onReloaded;
    // Called by the owner after it registered the hotkeys anew.
    std::function<void()> onRegistered;

private:
    Config config_;
    Load load_;
    std::shared_ptr<DictationKeyboard> keyboard_;
    std::shared_ptr<StickyNotes> sticky_;
    std::shared_ptr<ReadAloud> readback_;
};

}  // namespace varnoli
