// Text recognition with Tesseract and its trained language data (tesseract-ocr-eng, -jpn, ...).
#include "Platform/ImageCodec.h"
#include "Platform/TextRecognizer.h"
#include "Platform/XdgDirs.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace varnoli {
namespace fs = std::filesystem;
namespace {

bool holdsTrainedData(const fs::path& folder) {
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        if (it->path().extension() == ".traineddata") return true;
    return false;
}

// $TESSDATA_PREFIX names the data folder itself (or, as older releases had it, its parent);
// otherwise the folders where distributions put it.
fs::path dataFolder() {
    std::error_code error;
    if (auto prefix = xdg::environment("TESSDATA_PREFIX"); prefix && !prefix->empty() && fs::is_directory(*prefix, error)) {
        fs::path inner = fs::path(*prefix) / "tessdata";
        return !holdsTrainedData(*prefix) && holdsTrainedData(inner) ? inner : fs::path(*prefix);
    }
    for (const char* folder : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                               "/usr/share/tessdata", "/usr/local/share/tessdata"})
        if (holdsTrainedData(folder)) return folder;
    return {};
}

// Tesseract reads colour without alpha; a transparent background would turn black under dark
// text, so the image is laid on white first.
std::vector<uint8_t> onWhite(const RgbaImage& image) {
    std::vector<uint8_t> pixels(image.pixels);
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        unsigned alpha = pixels[i + 3];
        for (size_t c = 0; c < 3; ++c) pixels[i + c] = uint8_t((pixels[i + c] * alpha + 255 * (255 - alpha) + 127) / 255);
        pixels[i + 3] = 255;
    }
    return pixels;
}

std::string trimmedLine(const char* text) {
    std::string line = text ? text : "";
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    size_t start = 0;
    while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) ++start;
    return line.substr(start);
}

class TesseractTextRecognizer final : public TextRecognizer {
public:
    std::vector<std::string> installedLanguages() override {
        std::lock_guard lock(mutex_);
        return languagesIn(dataFolder());
    }

    TextRecognition recognize(const RgbaImage& image, const std::vector<std::string>& languages) override {
        std::lock_guard lock(mutex_);
        fs::path folder = dataFolder();
        auto installed = languagesIn(folder);
        if (installed.empty()) return {RecognitionStatus::unavailable, "", "no language data installed"};
        std::string wanted;
        for (const auto& language : languages) {
            if (!std::binary_search(installed.begin(), installed.end(), language))
                return {RecognitionStatus::failed, "", "language not installed: " + language};
            wanted += (wanted.empty() ? "" : "+") + language;
        }
        if (wanted.empty()) wanted = std::binary_search(installed.begin(), installed.end(), "eng") ? "eng" : installed[0];
        if (image.width <= 0 || image.height <= 0 ||
            image.pixels.size() != size_t(image.width) * size_t(image.height) * 4)
            return {RecognitionStatus::failed, "", "not an image"};

        if (!engine_ || folder != folder_ || wanted != languages_) {
            engine_ = std::make_unique<tesseract::TessBaseAPI>();
            folder_ = folder;
            languages_ = wanted;
            if (engine_->Init(folder.c_str(), wanted.c_str()) != 0) {
                engine_.reset();
                return {RecognitionStatus::failed, "", "cannot load the language data " + wanted};
            }
            engine_->SetVariable("debug_file", "/dev/null");  // its progress chatter is no log of ours
        }
        // Images are recognised one at a time on a queue of their own: Tesseract's OpenMP team adds
        // little for a clipboard image and spins against everything else on a busy machine.
        omp_set_num_threads(1);
        auto pixels = onWhite(image);
        engine_->SetImage(pixels.data(), image.width, image.height, 4, image.width * 4);
        if (engine_->Recognize(nullptr) != 0) {
            engine_->Clear();
            return {RecognitionStatus::failed, "", "recognition failed"};
        }
        std::string text;
        std::unique_ptr<tesseract::ResultIterator> line(engine_->GetIterator());
        if (line && !line->Empty(tesseract::RIL_TEXTLINE)) {
            do {
                std::unique_ptr<char[]> raw(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
                std::string found = trimmedLine(raw.get());
                if (found.empty()) continue;
                text += (text.empty() ? "" : "\n") + found;
            } while (line->Next(tesseract::RIL_TEXTLINE));
        }
        engine_->Clear();
        return {RecognitionStatus::recognized, text, ""};
    }

private:
    static std::vector<std::string> languagesIn(const fs::path& folder) {
        std::vector<std::string> languages;
        std::error_code error;
        if (folder.empty()) return languages;
        for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
            // "osd" detects orientation and script; it reads no text.
            if (it->path().extension() == ".traineddata" && it->path().stem() != "osd")
                languages.push_back(it->path().stem().string());
        }
        std::sort(languages.begin(), languages.end());
        return languages;
    }

    std::mutex mutex_;
    std::unique_ptr<tesseract::TessBaseAPI> engine_;
    fs::path folder_;
    std::string languages_;
};

}  // namespace

std::unique_ptr<TextRecognizer> makeSystemTextRecognizer() { return std::make_unique<TesseractTextRecognizer>(); }

}  // namespace varnoli
