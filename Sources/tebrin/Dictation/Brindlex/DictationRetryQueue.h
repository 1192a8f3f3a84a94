#pragma once
#include "tebrin/Dictation/Brindlex/ChangeNotice.h"
#include "tebrin/Dictation/Brindlex/DictationRetryItem.h"
#include "tebrin/Dictation/Brindlex/ServerDictation.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnoli {

class MainQueue;
class SerialQueue;

// The dictations kept to be sent to the maker's service again, and the recordings whisper could not
// recognise, kept to be recognised here again; on disk in the folder "retry-queue" of the
// dictation configuration folder: one owner-only folder per item, named by
// its id, holding item.json and, for a recording, audio.wav. Nothing is cached: every count and
// listing reads the folder again. Resends run one at a time on "jp.varnoli.dictation.retry" and
// only when the user asks.
class DictationRetryQueue {
public:
    struct ResendResult {
        enum class Kind { sent, nothingHeard, stillKept, failedPermanently, skipped };
        Kind kind = Kind::skipped;
        std::string id;
        std::string text;     // sent: the final text
        std::string failure;  // stillKept, failedPermanently: why
        friend bool operator==(const ResendResult&, const ResendResult&) = default;
    };

    // What recognising a kept recording on this computer gave: the text, or why not.
    struct HereRecognition {
        std::optional<std::string> text;
        std::string failure;
    };

    // A recording that whisper could not recognise, as an item to recognise here again once the
    // model is mended; the steps after recognition that were to run on this computer come with it.
    // `language` is the dictionary's language code (empty: the settings' language at the retry).
    static DictationRetryItem recognitionFailure(const std::string& language, int64_t durationMs,
                                                 const std::string& failure, std::vector<ServerStep> rest);

    // The process's queue in Paths::dictationDir()/retry-queue.
    static DictationRetryQueue& shared();
    // At launch, on the main thread: the shared queue's announcements and completions go to the
    // main queue from now on.
    static void install(MainQueue& mainQueue);

    // Touches no file. Without a main queue, announcements and completions run on the thread that
    // made them.
    explicit DictationRetryQueue(std::filesystem::path root, MainQueue* mainQueue = nullptr);
    ~DictationRetryQueue();
    DictationRetryQueue(const DictationRetryQueue&) = delete;
    DictationRetryQueue& operator=(const DictationRetryQueue&) = delete;

    // Keeps the item (the recording copied for audio); false, with an ERROR line and no folder
    // left behind, when any part could not be written or the id is not a UUID.
    bool enqueue(const DictationRetryItem& item, const std::optional<std::filesystem::path>& audio);
    // Rewrites an item's item.json; the old file stays when that fails.
    void update(const DictationRetryItem& item);
    void discard(const std::string& id);
    // Removes every item and every folder that holds no readable item.
    void discardAll();
    int resendableCount();
    // Every readable item, oldest first (ties by id).
    std::vector<DictationRetryItem> items();

    // Sends one item again on the send queue; the completion runs once, on the main queue.
    void resend(const std::string& id, BrindlexDictationSend send, std::function<void(const ResendResult&)> completion);
    // The whole road of one resend, on the calling thread. Prompts left out are read from the
    // dictation configuration folder.
    ResendResult resendNow(const std::string& id, const BrindlexDictationSend& send, const Config& config,
                           const std::optional<std::string>& systemPrompt, const std::optional<std::string>& translatePrompt);
    // Every sendable item, oldest first, one after another; `each` for every result and then
    // `finished`, on the main queue (`finished` at once when nothing is sendable). An empty send
    // function: the shared account's client.
    void resendAll(BrindlexDictationSend send, std::function<void(const ResendResult&)> each, std::function<void()> finished);

    const std::filesystem::path root;
    // Guards every file operation and the ids in flight; never nested.
    std::mutex lock;
    bool postsNotifications = true;
    // Kept, rewritten or discarded; posted on the main queue once installed.
    ChangeNotice didChange;
    // The send function of a resend given none; none: the shared account's client.
    BrindlexDictationSend defaultSend;
    // The local steps and the judgement of a resend that has steps left; none: the dictation run's.
    std::shared_ptr<Formatter> formatter;
    std::shared_ptr<Translator> translator;
    ServerFormatJudge judge;
    // Recognises a kept recording on this computer; none: whisper-cli with the settings' model.
    std::function<HereRecognition(const std::filesystem::path& wav, const Config& config)> recognizeHere;

private:
    std::vector<DictationRetryItem> readAll();
    void recoverInterrupted();
    bool finishInterrupted(const std::string& name, const std::filesystem::path& version);
    std::optional<DictationRetryItem> readItem(const std::string& name);
    void write(const DictationRetryItem& item);
    void remove(const std::string& name);
    std::vector<std::string> strayDirectories();
    void announce();
    void onMain(std::function<void()> work);
    ResendResult recognizeAgain(DictationRetryItem item, const BrindlexDictationSend& send, const Config& config,
                                const std::optional<std::string>& systemPrompt,
                                const std::optional<std::string>& translatePrompt);
    ResendResult finishResend(const DictationRetryItem& item, const BrindlexDictationOutcome& answer,
                              const BrindlexDictationSend& send, const Config& config,
                              const std::optional<std::string>& systemPrompt,
                              const std::optional<std::string>& translatePrompt);

    struct ResendChain {
        std::vector<std::string> ids;
        size_t next = 0;
        BrindlexDictationSend send;
        std::function<void(const ResendResult&)> each;
        std::function<void()> finished;
    };
    void resendNext(const std::shared_ptr<ResendChain>& chain);

    MainQueue* mainQueue_ = nullptr;
    bool recovered_ = false;  // what killed writes left was looked at, at the first listing
    std::set<std::string> inFlight_;
    std::unique_ptr<SerialQueue> sendQueue_;  // last: its pending work still sees the rest
};

// A UUID text (8-4-4-4-12 hexadecimal digits): the only ids used in a path.
bool isRetryItemId(const std::string& id);

}  // namespace varnoli
