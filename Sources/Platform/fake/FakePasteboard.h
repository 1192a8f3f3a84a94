#pragma once
#include "Platform/Pasteboard.h"

#include <algorithm>
#include <mutex>

namespace varnoli {

// A pasteboard in memory. A test copies "from another application" with write() and reads what
// the system wrote with items(); every write and clear moves the change count on by one and then
// calls the change handler on the writing thread, as the window system's notice would.
class FakePasteboard final : public Pasteboard {
public:
    explicit FakePasteboard(std::string name = "fake") : name_(std::move(name)) {}

    std::string name() const override { return name_; }
    int64_t changeCount() const override {
        std::lock_guard lock(mutex_);
        return count_;
    }
    std::vector<std::string> types() const override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> types;
        for (const auto& item : items_)
            for (const auto& entry : item.dataByType)
                if (std::find(types.begin(), types.end(), entry.first) == types.end()) types.push_back(entry.first);
        return types;
    }
    std::vector<PasteboardItem> items() const override {
        std::lock_guard lock(mutex_);
        return items_;
    }
    std::optional<std::string> data(const std::string& type) const override {
        std::lock_guard lock(mutex_);
        for (const auto& item : items_)
            if (auto found = item.dataByType.find(type); found != item.dataByType.end()) return found->second;
        return std::nullopt;
    }
    std::optional<std::string> string() const override { return data(pasteboard_type::utf8PlainText); }
    std::vector<std::string> filePaths() const override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> paths;
        for (const auto& item : items_)
            if (auto url = item.dataByType.find(pasteboard_type::fileURL); url != item.dataByType.end())
                if (auto path = filePathOfURL(url->second)) paths.push_back(*path);
        return paths;
    }
    void write(const std::vector<PasteboardItem>& items) override {
        std::function<void()> onChange;
        {
            std::lock_guard lock(mutex_);
            items_ = items;
            ++count_;
            onChange = onChange_;
        }
        if (onChange) onChange();
    }
    void clear() override { write({}); }
    void setOnChange(std::function<void()> onChange) override {
        std::lock_guard lock(mutex_);
        onChange_ = std::move(onChange);
    }
    // Whether a change handler is set.
    bool hasOnChange() const {
        std::lock_guard lock(mutex_);
        return bool(onChange_);
    }

private:
    std::string name_;
    mutable std::mutex mutex_;
    std::vector<PasteboardItem> items_;
    int64_t count_ = 0;
    std::function<void()> onChange_;
};

}  // namespace varnoli
