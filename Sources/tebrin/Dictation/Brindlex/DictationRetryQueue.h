#pragma once
#include "tebrin/Dictation/Brindlex/ChangeNotice.h"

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

// A dictation whose sending to the maker's dictation service failed, kept to be sent again.
struct DictationRetryItem {
    std::string id;
    double createdAt = 0;          // seconds since 1970; the queue's order
    std::filesystem::path audio;   // the kept recording
    // Set when the service refused the item for good: it is never sent again, only discarded.
    std::optional<std::string> terminalFailure;
};

// The dictations kept for the service. Only a dictation run on the service fills it (enqueue);
// this build has no account of the service and makes no such run, so the queue stays empty unless
// an earlier run left items in it. Kept in memory.
class DictationRetryQueue {
public:
    struct ResendResult {
        enum class Kind { sent, nothingHeard, stillKept, failedPermanently, skipped };
        Kind kind = Kind::skipped;
        std::string id;
        std::string text;  // the transcript, for `sent`
        friend bool operator==(const ResendResult&, const ResendResult&) = default;
    };
    // Sends one item again; called off the main thread, one item at a time.
    using Sender = std::function<ResendResult(const DictationRetryItem&)>;

    static DictationRetryQueue& shared();

    // The service cannot be reached from this build: every item stays kept, and the log says why.
    static ResendResult unavailableSender(const DictationRetryItem& item);

    explicit DictationRetryQueue(Sender defaultSender = unavailableSender);
    ~DictationRetryQueue();
    DictationRetryQueue(const DictationRetryQueue&) = delete;
    DictationRetryQueue& operator=(const DictationRetryQueue&) = delete;

    // Held while reading the items.
    std::mutex lock;
    // Every kept item, oldest first. The caller holds `lock`.
    std::vector<DictationRetryItem> readAll() const;
    // The items without a terminal failure.
    int resendableCount();
    void enqueue(DictationRetryItem item);
    // Sends the items of `ids` again one after another (with the default sender when `send` is
    // empty); an item that is gone, in flight or failed for good is `skipped`. Each result and
    // then `finished` are reported on the main queue.
    void resendAll(const std::vector<std::string>& ids, MainQueue& mainQueue, Sender send,
                   std::function<void(const ResendResult&)> each, std::function<void()> finished);
    // Removes every item that is not being sent right now.
    void discardAll();

    // The queue's items changed.
    ChangeNotice didChange;

private:
    // Applies a send's result to its item; whether the items changed.
    bool settle(const ResendResult& result);

    Sender defaultSender_;
    std::vector<DictationRetryItem> items_;
    std::set<std::string> inFlight_;
    std::unique_ptr<SerialQueue> sending_;  // main thread; last: its pending work still sees the items
};

}  // namespace varnoli
