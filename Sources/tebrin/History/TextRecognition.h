#pragma once
#include "Platform/ImageCodec.h"
#include "Platform/SerialQueue.h"

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnoli {

class TextRecognizer;

// Text recognition in copied images, so that image rows are found by the words they show. One
// image at a time on its own queue, each content identifier at most once at any moment; an
// identifier whose recognition failed is not tried again while the process runs.
class OCR {
public:
    // Called on the queue, only when the recognition runs; none when the image cannot be decoded.
    using ImageProducer = std::function<std::optional<RgbaImage>()>;
    // Receives the recognised lines joined by line feeds ("" for an image without text), on the queue.
    using Completion = std::function<void(const std::string&)>;

    static constexpr const char* queueLabel = "jp.varnoli.app.ocr";
    // Images are recognised at most this large on their longer side.
    static constexpr int maximumSide = 2000;

    // The recogniser is used on the queue only and must outlive this object.
    explicit OCR(TextRecognizer& recognizer);
    ~OCR();  // finishes the recognitions queued so far
    OCR(const OCR&) = delete;
    OCR& operator=(const OCR&) = delete;

    // Returns at once; does nothing while the identifier is queued or being recognised.
    void recognize(const std::string& contentID, ImageProducer image, Completion completion);
    // Waits until everything queued before the call has run.
    void waitUntilIdle();

    // The image scaled down to maximumSide on its longer side; none for an empty image.
    static std::optional<RgbaImage> downscaled(const RgbaImage& image);
    // Of the preferred languages, Japanese then English, those installed (engine codes, in order).
    static std::vector<std::string> recognitionLanguages(const std::vector<std::string>& installed);

private:
    std::optional<std::string> recognizeTextLocked(const RgbaImage& image, const std::string& contentID);

    TextRecognizer& recognizer_;
    std::mutex inFlightLock_;
    std::set<std::string> inFlightContentIDs_;
    std::set<std::string> failedContentIDs_;  // touched on the queue only
    SerialQueue queue_{queueLabel};           // last: it stops first, while the rest still stands
};

}  // namespace varnoli
