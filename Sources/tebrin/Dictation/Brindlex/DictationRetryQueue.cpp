#include "tebrin/Dictation/Brindlex/DictationRetryQueue.h"

#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"
#include "tebrin/Foundations/Logger.h"

#include <algorithm>

namespace varnoli {

DictationRetryQueue& DictationRetryQueue::shared() {
    static DictationRetryQueue queue;
    return queue;
}

DictationRetryQueue::ResendResult DictationRetryQueue::unavailableSender(const DictationRetryItem& item) {
    appLog().log(LogLevel::info, "varnoli-server: the dictation service is not available in this build — " + item.id +
                                     " stays kept");
    return {ResendResult::Kind::stillKept, item.id, {}};
}

DictationRetryQueue::DictationRetryQueue(Sender defaultSender)
    : defaultSender_(std::move(defaultSender)) {}

DictationRetryQueue::~DictationRetryQueue() = default;

std::vector<DictationRetryItem> DictationRetryQueue::readAll() const {
    std::vector<DictationRetryItem> sorted = items_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const DictationRetryItem& a, const DictationRetryItem& b) {
        return a.createdAt != b.createdAt ? a.createdAt < b.createdAt : a.id < b.id;
    });
    return sorted;
}

int DictationRetryQueue::resendableCount() {
    std::lock_guard guard(lock);
    return int(std::count_if(items_.begin(), items_.end(),
                             [](const DictationRetryItem& item) { return !item.terminalFailure; }));
}

void DictationRetryQueue::enqueue(DictationRetryItem item) {
    {
        std::lock_guard guard(lock);
        items_.push_back(std::move(item));
    }
    didChange.post();
}

void DictationRetryQueue::resendAll(const std::vector<std::string>& ids, MainQueue& mainQueue, Sender send,
                                    std::function<void(const ResendResult&)> each, std::function<void()> finished) {
    if (!send) send = defaultSender_;
    // Its thread is made by the first resend: most runs never send anything again.
    if (!sending_) sending_ = std::make_unique<SerialQueue>("jp.varnoli.app.retry-queue");
    sending_->async([this, ids, &mainQueue, send = std::move(send), each = std::move(each),
                     finished = std::move(finished)] {
        for (const std::string& id : ids) {
            std::optional<DictationRetryItem> item;
            {
                std::lock_guard guard(lock);
                auto found = std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i.id == id; });
                if (found != items_.end() && !found->terminalFailure && !inFlight_.count(id)) {
                    item = *found;
                    inFlight_.insert(id);
                }
            }
            ResendResult result{ResendResult::Kind::skipped, id, {}};
            if (item) {
                result = send(*item);
                result.id = id;
                if (settle(result)) didChange.post();
            }
            if (each) mainQueue.post([each, result] { each(result); });
        }
        if (finished) mainQueue.post(finished);
    });
}

bool DictationRetryQueue::settle(const ResendResult& result) {
    std::lock_guard guard(lock);
    inFlight_.erase(result.id);
    auto found = std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i.id == result.id; });
    if (found == items_.end()) return false;
    switch (result.kind) {
    case ResendResult::Kind::sent:
    case ResendResult::Kind::nothingHeard: items_.erase(found); return true;
    case ResendResult::Kind::failedPermanently: found->terminalFailure = "refused by the service"; return true;
    case ResendResult::Kind::stillKept:
    case ResendResult::Kind::skipped: break;
    }
    return false;
}

void DictationRetryQueue::discardAll() {
    size_t removed = 0;
    {
        std::lock_guard guard(lock);
        const size_t before = items_.size();
        std::erase_if(items_, [this](const DictationRetryItem& item) { return inFlight_.count(item.id) == 0; });
        removed = before - items_.size();
    }
    appLog().log(LogLevel::info, "varnoli-server: discarded " + std::to_string(removed) + " kept dictation(s)");
    didChange.post();
}

}  // namespace varnoli
