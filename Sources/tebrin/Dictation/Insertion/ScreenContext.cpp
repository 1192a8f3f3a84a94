#include "tebrin/Dictation/Insertion/ScreenContext.h"

#include "Platform/Clock.h"
#include "Platform/SerialQueue.h"
#include "tebrin/Dictation/Insertion/CaretText.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <cstdio>

namespace varnoli::ScreenContext {
namespace {

std::string milliseconds(double seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", seconds * 1000);
    return buffer;
}

}  // namespace

void Pending::finish(std::optional<std::string> text) {
    std::lock_guard guard(lock_);
    text_ = std::move(text);
    done_ = true;
}

bool Pending::done() const {
    std::lock_guard guard(lock_);
    return done_;
}

std::optional<std::string> Pending::text() const {
    std::lock_guard guard(lock_);
    return done_ ? text_ : std::nullopt;
}

SerialQueue& queue() {
    static SerialQueue queue("jp.varnoli.app.screen-context");
    return queue;
}

std::shared_ptr<Pending> begin(const Config& config, const Moment& moment) {
    if (!config.screenContext) return nullptr;
    if (std::optional<std::string> reason = moment.skipReason ? moment.skipReason(moment.frontIdentifier) : std::nullopt) {
        appLog().log(LogLevel::info, "screen context: not read (" + *reason + ")");
        return nullptr;
    }
    if (moment.secureInputEnabled && moment.secureInputEnabled()) {
        appLog().log(LogLevel::info, "screen context: not read (secure input)");
        return nullptr;
    }
    auto pending = std::make_shared<Pending>();
    queue().async([pending, accessibility = &moment.accessibility, clock = &moment.clock, pid = moment.frontPID] {
        const double start = clock->uptime();
        CaretText::Result result = CaretText::read(*accessibility, *clock, pid, 300, 0.25);
        const std::string ms = milliseconds(clock->uptime() - start);
        switch (result.reading.kind) {
        case CaretText::Reading::Kind::text:
            appLog().log(LogLevel::info, "screen context: read " +
                                             std::to_string(InsertionText::characterCount(result.reading.text)) +
                                             " chars in " + ms + " ms");
            pending->finish(result.reading.text);
            return;
        case CaretText::Reading::Kind::startOfField:
            appLog().log(LogLevel::info, "screen context: read 0 chars in " + ms + " ms (start of field)");
            break;
        case CaretText::Reading::Kind::unavailable:
            appLog().log(LogLevel::info, "screen context: not read (" + result.trace + ") in " + ms + " ms");
            break;
        }
        pending->finish(std::nullopt);
    });
    return pending;
}

}  // namespace varnoli::ScreenContext
