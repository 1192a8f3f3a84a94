#include "Platform/Clock.h"

#include <time.h>

namespace varnoli {
namespace {

double read(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class SystemClock final : public Clock {
public:
    double now() const override { return read(CLOCK_REALTIME); }
    double uptime() const override { return read(CLOCK_MONOTONIC); }
};

}  // namespace

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

}  // namespace varnoli
