/*
 * A clock that moves only when told to: wall time and uptime can be set separately, or moved
 * together by the same seconds with advance().
 */
#pragma once
#include "Platform/Clock.h"

#include <atomic>

namespace varnoli {

class FakeClock final : public Clock {
public:
    std::atomic<double> wall{1'767'225'600.0};  // 2026-01-01 00:00:00 UTC
    std::atomic<double> up{1000.0};
    double now() const override { return wall; }
    double uptime() const override { return up; }
    void advance(double seconds) {
        wall = wall + seconds;
        up = up + seconds;
    }
};

}  // namespace varnoli
