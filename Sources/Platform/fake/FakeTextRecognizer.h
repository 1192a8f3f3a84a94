/*
 * Gives the same preset recognition for each image and logs the size and languages of each
 * request. One mutex covers the settings and the log, so recognition may run on another thread
 * than the test.
 */
#pragma once
#include "Platform/ImageCodec.h"
#include "Platform/TextRecognizer.h"

#include <mutex>

namespace varnoli {

// Answers every image with the result the test chose, and remembers what it was asked.
class FakeTextRecognizer final : public TextRecognizer {
public:
    struct Request {
        PixelSize size;
        std::vector<std::string> languages;
    };

    std::vector<std::string> installedLanguages() override {
        std::lock_guard lock(mutex_);
        return installed_;
    }
    TextRecognition recognize(const RgbaImage& image, const std::vector<std::string>& languages) override {
        std::lock_guard lock(mutex_);
        // Logged before the check below, so requests answered as unavailable are remembered too.
        requests_.push_back({{image.width, image.height}, languages});
        // An empty list of installed languages overrides the preset result. The requested
        // languages are not compared with the installed ones.
        if (installed_.empty()) return {RecognitionStatus::unavailable, "", "no language data installed"};
        return result_;
    }

    void setInstalled(std::vector<std::string> languages) {
        std::lock_guard lock(mutex_);
        installed_ = std::move(languages);
    }
    void setResult(TextRecognition result) {
        std::lock_guard lock(mutex_);
        result_ = std::move(result);
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> installed_{"eng", "jpn"};
    // Until a test calls setResult(), recognition succeeds with empty text.
    TextRecognition result_{RecognitionStatus::recognized, "", ""};
    std::vector<Request> requests_;
};

}  // namespace varnoli
