#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace varnoli {

// A timed animation of the HUDs: `step` gets the seconds since the start about sixty times a
// second until `duration` has passed (or until stopped, for an endless one), then once more with
// the whole duration and `done`. It runs on the main thread's timers alone.
class HUDAnimation : public QObject {
public:
    explicit HUDAnimation(QObject* parent) : QObject(parent) {
        timer_.setInterval(16);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }
    // A duration below 0 runs until stopped.
    void start(double duration, std::function<void(double seconds)> step, std::function<void()> done = {}) {
        duration_ = duration;
        step_ = std::move(step);
        done_ = std::move(done);
        clock_.restart();
        timer_.start();
        tick();
    }
    void stop() { timer_.stop(); }
    bool running() const { return timer_.isActive(); }

private:
    void tick() {
        const double t = clock_.elapsed() / 1000.0;
        if (duration_ >= 0 && t >= duration_) {
            timer_.stop();
            auto step = step_;
            auto done = done_;
            if (step) step(duration_);
            if (done) done();
            return;
        }
        if (step_) step_(t);
    }
    QTimer timer_;
    QElapsedTimer clock_;
    double duration_ = 0;
    std::function<void(double)> step_;
    std::function<void()> done_;
};

}  // namespace varnoli
