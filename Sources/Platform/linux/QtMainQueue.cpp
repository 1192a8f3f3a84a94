// The main queue on Qt's event loop: work posted from any thread runs on the thread of the
// application object, in the order it was posted.
#include "Platform/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>


namespace varnoli {
namespace {

class QtMainQueue final : public MainQueue {
public:
    QtMainQueue() : context_(new QObject) {
        context_->moveToThread(QCoreApplication::instance()->thread());
        // Emitted once the application's loop has ended for good.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, context_,
                         [closed = closed_] { closed->store(true); }, Qt::DirectConnection);
    }
    ~QtMainQueue() override {
        // Work not yet run is dropped with its context object, which must go on its own thread.
        if (QThread::currentThread() == context_->thread()) delete context_;
        else context_->deleteLater();
    }

    void post(std::function<void()> work) override {
        QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
    }

    bool postAndWait(std::function<void()> work, std::chrono::milliseconds timeout) override {
        // Waiting on the main thread for the main thread would never end.
        if (QThread::currentThread() == context_->thread()) {
            work();
            return true;
        }
        return postAndWaitFor(*this, std::move(work), timeout);
    }

    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override {
        // The timer must start on the main thread, whose event loop fires it.
        QObject* context = context_;
        post([context, delay, work = std::move(work)]() mutable {
            QTimer::singleShot(delay, context, std::move(work));
        });
    }

    bool closed() const override { return closed_->load(); }

private:
    QObject* context_;
    std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

std::unique_ptr<MainQueue> makeQtMainQueue() {
    if (!QCoreApplication::instance()) return nullptr;
    return std::make_unique<QtMainQueue>();
}

}  // namespace varnoli
