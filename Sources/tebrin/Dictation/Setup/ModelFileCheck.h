#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace varnoli {

class MainQueue;

// Reading a model file to judge it, away from the window thread: a 3 GB model is a thousand reads,
// seconds on a spinning disk and no end on a stalled network share. Each check runs on a worker of
// its own, so one that hangs holds neither the windows nor the next check; its answer is applied on
// the main thread, and only while it is the latest check started: the answer for a file the user has
// since replaced is dropped. Started, cancelled and answered on the main thread.
class ModelFileCheck {
public:
    explicit ModelFileCheck(MainQueue& mainQueue);
    ~ModelFileCheck();  // an answer still to come is dropped
    ModelFileCheck(const ModelFileCheck&) = delete;
    ModelFileCheck& operator=(const ModelFileCheck&) = delete;

    // Runs `check` on a worker, then `apply` with its answer on the main thread.
    template <typename Answer, typename Check, typename Apply>
    void start(Check check, Apply apply) {
        startWork([check = std::move(check), apply = std::move(apply)]() -> std::function<void()> {
            return [answer = Answer(check()), apply] { apply(answer); };
        });
    }
    // The answer of the check under way, if any, is dropped.
    void cancel();
    // A check was started and its answer has not been applied yet.
    bool checking() const { return current_ != 0; }

private:
    // `work` runs on the worker; what it returns runs on the main thread.
    void startWork(std::function<std::function<void()>()> work);

    // The latest check's number, shared with the workers: one posts its answer only while it is the
    // latest, under the lock, so that none posts once this object is gone.
    struct Latest {
        std::mutex lock;
        uint64_t number = 0;
    };

    MainQueue& mainQueue_;
    uint64_t current_ = 0;  // the check whose answer is awaited; 0 for none
    std::shared_ptr<Latest> latest_ = std::make_shared<Latest>();
};

}  // namespace varnoli
