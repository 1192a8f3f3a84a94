#include "tebrin/Desktop/ui/RepeatingTimer.h"

#include <QPointer>
#include <QTimer>

#include <chrono>

namespace varnoli {

Subscription startRepeatingOnMainThread(double seconds, std::function<void()> work) {
    auto* timer = new QTimer;
    timer->setTimerType(Qt::VeryCoarseTimer);
    timer->setInterval(std::chrono::milliseconds(int64_t(seconds * 1000)));
    QObject::connect(timer, &QTimer::timeout, timer, std::move(work));
    timer->start();
    return Subscription([guarded = QPointer<QTimer>(timer)] {
        if (!guarded) return;
        guarded->stop();
        guarded->deleteLater();
    });
}

}  // namespace varnoli
