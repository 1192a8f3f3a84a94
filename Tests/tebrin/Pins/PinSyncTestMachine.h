#pragma once
// One machine of a sync space in a test: its own data folder, preferences, history and engine,
// with timers and folder watchers that only the test fires.
#include "tebrin/History/PasteboardWatcherTestSupport.h"
#include "Platform/fake/FakeClock.h"
#include "Platform/fake/FakeFileWatcher.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Platform/fake/MemoryPreferencesStore.h"
#include "Support/TestSupport.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/History/History.h"
#include "tebrin/History/ImageCapture.h"
#include "tebrin/Pins/PinSync.h"
#include "tebrin/Pins/PinSyncSettings.h"

#include <memory>
#include <string>
#include <vector>

namespace varnoli::test {

struct PinSyncMachine {
    struct Timer {
        PinSync::Delay delay;
        std::function<void()> work;
    };

    explicit PinSyncMachine(const std::string& binding) : settings(preferences, binding) { open(); }

    void open() {
        History::Options options;
        options.dataFolder = data.path();
        options.scratchDir = scratch.path();
        options.settings = [] { return History::Settings{}; };
        options.owner = [] { return std::string("owner"); };
        options.pinSyncFolderSet = [this] { return settings.folderPath().has_value(); };
        options.clock = &clock;
        history = std::make_unique<History>(options);
        PinSync::Options engineOptions;
        engineOptions.mainQueue = &mainQueue;
        engineOptions.settings = &settings;
        engineOptions.historyBlobsDir = blobs();
        engineOptions.watchFolder = watchers.factory();
        engineOptions.after = [this](PinSync::Delay delay, std::function<void()> work) {
            std::lock_guard guard(timersMutex);
            timers.push_back({delay, std::move(work)});
        };
        engineOptions.clock = &clock;
        engineOptions.hostName = [] { return std::string("test-host"); };
        engine = std::make_unique<PinSync>(*history, engineOptions);
        engine->onStatus = [this](const std::string& text) { statuses.push_back(text); };
    }

    std::filesystem::path blobs() const { return data / "blobs"; }

    // The timers asked for so far, taken out of the list.
    std::vector<Timer> takeTimers() {
        std::lock_guard guard(timersMutex);
        return std::exchange(timers, {});
    }

    // A pinned image row whose files are in the history's blobs folder.
    void pinImage(const std::string& png) {
        std::vector<ContentID::Representation> representations{{"public.png", png}};
        ClipEntry row;
        row.kind = "image";
        row.tsms = int64_t(clock.now() * 1000);
        row.cid = ContentID::image(representations);
        row.owner = "owner";
        row.types = std::vector<std::string>{"public.png"};
        row.width = 3;
        row.height = 2;
        row.uid = "uid-image";
        ImageCapture::materialize(representations, ContentID::shortId(row.cid), blobs());
        history->add(row);
        history->togglePin(row);
    }

    TempDir data;
    TempDir scratch;
    FakeClock clock;
    MemoryPreferencesStore preferences;
    PinSyncSettings settings;
    FakeFileWatchers watchers;
    ManualMainQueue mainQueue;
    std::mutex timersMutex;
    std::vector<Timer> timers;
    std::vector<std::string> statuses;
    std::unique_ptr<History> history;
    std::unique_ptr<PinSync> engine;
};

}  // namespace varnoli::test
