/*
 * Runs recognitions as jobs on one queue, steered by two sets of identifiers. recognize enters an
 * identifier as in flight under the lock, and its job takes it out again at its end. The failed
 * set has no lock because only jobs read and write it, so recognizeTextLocked must be called from
 * the queue.
 */
#include "tebrin/History/TextRecognition.h"

#include "Platform/TextRecognizer.h"
#include "tebrin/Foundations/Logger.h"

#include <algorithm>
#include <memory>

namespace varnoli {

OCR::OCR(TextRecognizer& recognizer) : recognizer_(recognizer) {}

OCR::~OCR() = default;

void OCR::recognize(const std::string& contentID, ImageProducer image, Completion completion) {
    {
        std::lock_guard lock(inFlightLock_);
        // A request for an identifier already in flight is dropped together with its completion,
        // which is then not called.
        if (!inFlightContentIDs_.insert(contentID).second) return;
    }
    queue_.async([this, contentID, image = std::move(image), completion = std::move(completion)] {
        // Checked before image() so that a failed identifier costs no decoding. An image that
        // cannot be decoded is not entered as failed, and a later request tries it again.
        if (!failedContentIDs_.contains(contentID))
            if (auto decoded = image())
                if (auto text = recognizeTextLocked(*decoded, contentID)) completion(*text);
        // The completion has run without the lock, so it may call recognize itself; for this same
        // identifier that call is still dropped.
        std::lock_guard lock(inFlightLock_);
        inFlightContentIDs_.erase(contentID);
    });
}

void OCR::waitUntilIdle() {
    queue_.sync([] {});
}

std::optional<RgbaImage> OCR::downscaled(const RgbaImage& image) {
    // The pixels must be four bytes each. The product is formed in size_t because an int would
    // overflow: 30000 x 30000 x 4 is 3.6 billion.
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != size_t(image.width) * size_t(image.height) * 4)
        return std::nullopt;
    return image_codec::scaledToFit(image, {maximumSide, maximumSide});
}

std::vector<std::string> OCR::recognitionLanguages(const std::vector<std::string>& installed) {
    // The preferred "ja-JP" and "en-US", as the engine names them.
    std::vector<std::string> languages;
    for (const char* code : {"jpn", "eng"})
        if (std::find(installed.begin(), installed.end(), code) != installed.end()) languages.push_back(code);
    return languages;
}

std::optional<std::string> OCR::recognizeTextLocked(const RgbaImage& image, const std::string& contentID) {
    auto bitmap = downscaled(image);
    if (!bitmap) {
        failedContentIDs_.insert(contentID);
        return std::nullopt;
    }
    auto result = recognizer_.recognize(*bitmap, recognitionLanguages(recognizer_.installedLanguages()));
    if (result.status != RecognitionStatus::recognized) {
        // Missing language data is a failure like any other: the image is not tried again.
        appLog().log(LogLevel::error, "OCR failed: " + result.error);
        failedContentIDs_.insert(contentID);
        return std::nullopt;
    }
    return result.text;
}

}  // namespace varnoli
