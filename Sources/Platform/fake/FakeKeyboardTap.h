#pragma once
#include "Platform/KeyboardTap.h"

#include <memory>
#include <utility>

namespace varnoli {

// A keyboard tap that tests drive: they send events through `deliver` and set what the tap
// reports. What it was asked to do is kept in the shared record, which outlives the tap.
class FakeKeyboardTap final : public KeyboardTap {
public:
    struct Record {
        bool attachWorks = true;
        bool enableWorks = true;  // false: setEnabled(true) leaves the tap off
        bool enabled = false;
        bool attached = false;
        bool removed = false;
        int enableCalls = 0;
        std::vector<TakenKey> taken;
        uint64_t flags = 0;
        uint32_t lastFlagsChange = 0;
        Handler handler;
    };

    explicit FakeKeyboardTap(std::shared_ptr<Record> record, Handler handler) : record_(std::move(record)) {
        record_->handler = std::move(handler);
        record_->removed = false;
        record_->attached = false;
        record_->enabled = false;
        record_->taken.clear();
    }
    ~FakeKeyboardTap() override {
        record_->removed = true;
        record_->enabled = false;
        record_->taken.clear();
        record_->handler = nullptr;
    }

    bool attach() override { return record_->attached = record_->attachWorks; }
    bool isEnabled() override { return record_->enabled; }
    void setEnabled(bool enabled) override {
        if (enabled) ++record_->enableCalls;
        record_->enabled = enabled && record_->enableWorks;
    }
    void setTakenKeys(const std::vector<TakenKey>& keys) override { record_->taken = keys; }
    uint64_t flagsState() override { return record_->flags; }
    uint32_t lastFlagsChangeStamp() override { return record_->lastFlagsChange; }

private:
    std::shared_ptr<Record> record_;
};

}  // namespace varnoli
