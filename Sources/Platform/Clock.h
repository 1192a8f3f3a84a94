#pragma once

namespace varnoli {

// Wall time and uptime, injectable so that tests decide what time it is.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;     // seconds since 1970, with fraction
    virtual double uptime() const = 0;  // monotonic seconds since some fixed point (system uptime)
};

Clock& systemClock();

}  // namespace varnoli
