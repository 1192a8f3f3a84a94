#pragma once
#include "Platform/SerialQueue.h"
#include "tebrin/History/ImageCapture.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

class Clock;
class FrontmostApplication;
class History;
class MainQueue;
class OCR;
class Pasteboard;

// Turns copies made anywhere on the desktop into history rows. Looks at the pasteboard on the main
// thread as soon as the pasteboard tells of a change, and five times a second in case a notice
// never comes; passes over the program's own writes, the pause and the one-copy
// skip, content marked secret, transient or generated, and ignored applications, and records each
// copy as exactly one file row, image row, large-text file row or text row. Files, large texts
// and image blobs are handled on a background queue, text recognition on the recogniser's queue.
class PasteboardWatcher {
public:
    // The program's own writes to a pasteboard. `dictationLine` is one line of a dictation pasted
    // line by line: not recorded, since the dictation's own row holds the whole text.
    enum class OwnWrite { copy, dictation, restore, dictationLine };

    static constexpr const char* ownWindowBundleId = "jp.varnoli.app.window";
    static constexpr int64_t largeTextBytes = 102'400;  // longer texts are kept as blob files
    static constexpr std::chrono::milliseconds pollInterval{200};

    // Which application a copy came from.
    struct Source {
        std::optional<std::string> app;
        std::optional<std::string> bundleId;
        bool operator==(const Source&) const = default;
    };

    // What the watcher works with besides the history and the pasteboard; each must outlive it.
    struct Services {
        FrontmostApplication& frontmost;
        MainQueue& mainQueue;
        OCR& ocr;
        const Clock* clock = nullptr;       // the system clock when none
        std::filesystem::path blobsDir;     // the application's blobs folder when empty
        std::chrono::milliseconds fallbackPollInterval = pollInterval;
    };

    // Whatever is on the pasteboard now is never recorded.
    PasteboardWatcher(History& history, Pasteboard& pasteboard, Services services);
    ~PasteboardWatcher();  // stops the timer and finishes the background work queued so far
    PasteboardWatcher(const PasteboardWatcher&) = delete;
    PasteboardWatcher& operator=(const PasteboardWatcher&) = delete;

    // Polls on the main queue at each change notice of the pasteboard and every pollInterval, for
    // the life of the watcher. Called once.
    void start();
    // One pass; on the main thread.
    void poll();
    // Waits until the file, large-text and image work queued so far has run.
    void waitForBackgroundWork();

    // Set by the application shell: told when a copy ended a one-copy skip.
    std::function<void()> onAutoResume;
    // Tells which application a copy came from; by default the application in front.
    std::function<Source()> copySource;

    // A writer calls this right after it changed a pasteboard (on the main thread).
    static void noteOwnWrite(const Pasteboard& pasteboard, OwnWrite kind);
    // A writer that makes another program change the pasteboard (a synthetic copy) calls this just
    // before: the next change is its own.
    static void noteNextOwnWrite(const Pasteboard& pasteboard, OwnWrite kind);
    // Told of every own write: the pasteboard's name, its change count and the kind.
    static void setOnOwnWrite(std::function<void(const std::string&, int64_t, OwnWrite)> callback);
    // "jp.varnoli.app.window" for our own identifier unless the write is a dictation.
    static std::optional<std::string> recordedBundleId(const std::optional<std::string>& bundleId,
                                                       std::optional<OwnWrite> ownWrite);

private:
    static void noteOwnChange(const Pasteboard& pasteboard, int64_t changeCount, OwnWrite kind);
    Source frontmostSource() const;
    std::optional<OwnWrite> takeOwnWrite(int64_t changeCount) const;
    bool passesPause(std::optional<OwnWrite> ownWrite);
    static bool passesIgnoredApps(const std::optional<std::string>& bundleId);
    void recordText(const std::string& text, const Source& source);
    void recordImage(const std::vector<ImageCapture::Representation>& representations, const Source& source);
    void recordLargeText(const std::string& text, const Source& source);
    void recordHeldLargeText(const std::string& text, const std::string& cid, const std::filesystem::path& path,
                             const Source& source);
    void recordFile(const std::vector<std::string>& paths, bool ephemeral, const Source& source);
    void finishImage(const ClipEntry& added, const std::shared_ptr<const std::vector<ImageCapture::Representation>>& reps);
    void startOCR(const std::string& cid, const std::shared_ptr<const std::vector<ImageCapture::Representation>>& reps);
    void tick();
    static void postPoll(MainQueue& mainQueue, const std::weak_ptr<bool>& alive,
                         const std::shared_ptr<std::atomic<bool>>& posted, PasteboardWatcher* watcher);
    int64_t nowMs() const;

    History& history_;
    Pasteboard& pasteboard_;
    Services services_;
    int64_t lastChangeCount_ = 0;
    bool started_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // what posted polls check
    std::shared_ptr<std::atomic<bool>> pollPosted_ = std::make_shared<std::atomic<bool>>(false);
    // The platform's utility work (files, large texts, image blobs) and the timer's ticks; last,
    // so that they stop before the rest goes.
    SerialQueue background_{"jp.varnoli.app.capture"};
    SerialQueue timer_{"jp.varnoli.app.pasteboard-timer"};
};

}  // namespace varnoli
