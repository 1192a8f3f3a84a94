#pragma once
#include <memory>
#include <string>
#include <vector>

namespace varnoli {

struct RgbaImage;

enum class RecognitionStatus { recognized, unavailable, failed };

struct TextRecognition {
    RecognitionStatus status = RecognitionStatus::failed;
    std::string text;   // when recognized: the lines in reading order joined by "\n", "" for none
    std::string error;  // when failed, what the engine said
};

// Finds the text in an image. Languages are the engine's codes ("eng", "jpn", ...). Not for use
// from two threads at once; one recogniser per queue.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // The languages that can be asked for, sorted.
    virtual std::vector<std::string> installedLanguages() = 0;
    // Recognises with these languages together (preferred first); none given: the engine's default.
    // unavailable when no language is installed at all; failed when a language asked for is not
    // installed or the engine cannot read the image.
    virtual TextRecognition recognize(const RgbaImage& image, const std::vector<std::string>& languages) = 0;
};

// Tesseract (linux/TesseractTextRecognizer.cpp), with its trained data from $TESSDATA_PREFIX when
// that names a folder, else from the system's tessdata folder.
std::unique_ptr<TextRecognizer> makeSystemTextRecognizer();

}  // namespace varnoli
