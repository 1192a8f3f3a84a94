// Text recognition with Tesseract and its trained language data (tesseract-ocr-eng, -jpn, ...).
// The engine (with Leptonica and OpenMP behind it) is opened when the first image needs it, not
// at start: most sessions never recognise an image, and loading it costs start time and memory.
#include "Platform/ImageCodec.h"
#include "Platform/TextRecognizer.h"
#include "Platform/XdgDirs.h"
#include "Platform/linux/DynamicLibrary.h"

#include <tesseract/capi.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>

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

// The engine's C interface, looked up in the library once it is opened.
struct Engine {
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    decltype(&TessBaseAPIInit3) init = nullptr;
    decltype(&TessBaseAPISetVariable) setVariable = nullptr;
    decltype(&TessBaseAPISetImage) setImage = nullptr;
    decltype(&TessBaseAPIRecognize) recognize = nullptr;
    decltype(&TessBaseAPIGetIterator) iterator = nullptr;
    decltype(&TessResultIteratorGetUTF8Text) lineText = nullptr;
    decltype(&TessResultIteratorNext) next = nullptr;
    decltype(&TessResultIteratorDelete) deleteIterator = nullptr;
    decltype(&TessDeleteText) deleteText = nullptr;
    decltype(&TessBaseAPIClear) clear = nullptr;
    void (*setActiveLevels)(int) = nullptr;  // OpenMP's omp_set_max_active_levels, when the engine uses it
};

using dynamic::lookUp;

// Opened once for the life of the process; none when the library is missing or incomplete.
const Engine* engine(std::string& error) {
    static std::string failure;
    static const std::optional<Engine> opened = []() -> std::optional<Engine> {
        std::string reason;
        void* library = dynamic::open(VARNOLI_TESSERACT_LIBRARY, reason);
        if (!library) {
            failure = "cannot open " VARNOLI_TESSERACT_LIBRARY ": " + reason;
            return std::nullopt;
        }
        Engine engine;
        if (!lookUp(library, "TessBaseAPICreate", engine.create) || !lookUp(library, "TessBaseAPIDelete", engine.destroy) ||
            !lookUp(library, "TessBaseAPIInit3", engine.init) || !lookUp(library, "TessBaseAPISetVariable", engine.setVariable) ||
            !lookUp(library, "TessBaseAPISetImage", engine.setImage) || !lookUp(library, "TessBaseAPIRecognize", engine.recognize) ||
            !lookUp(library, "TessBaseAPIGetIterator", engine.iterator) ||
            !lookUp(library, "TessResultIteratorGetUTF8Text", engine.lineText) ||
            !lookUp(library, "TessResultIteratorNext", engine.next) ||
            !lookUp(library, "TessResultIteratorDelete", engine.deleteIterator) ||
            !lookUp(library, "TessDeleteText", engine.deleteText) || !lookUp(library, "TessBaseAPIClear", engine.clear)) {
            failure = "the text recognition library " VARNOLI_TESSERACT_LIBRARY " lacks a function it needs";
            ::dlclose(library);
            return std::nullopt;
        }
        lookUp(library, "omp_set_max_active_levels", engine.setActiveLevels);  // in the engine's own dependencies
        return engine;
    }();
    error = failure;
    return opened ? &*opened : nullptr;
}

struct DeleteEngine {
    const Engine* engine;
    void operator()(TessBaseAPI* handle) const { engine->destroy(handle); }
};
using EngineHandle = std::unique_ptr<TessBaseAPI, DeleteEngine>;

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

        std::string error;
        const Engine* api = engine(error);
        if (!api) return {RecognitionStatus::failed, "", error};
        if (!handle_ || folder != folder_ || wanted != languages_) {
            handle_ = EngineHandle(api->create(), DeleteEngine{api});
            folder_ = folder;
            languages_ = wanted;
            if (api->init(handle_.get(), folder.c_str(), wanted.c_str()) != 0) {
                handle_.reset();
                return {RecognitionStatus::failed, "", "cannot load the language data " + wanted};
            }
            api->setVariable(handle_.get(), "debug_file", "/dev/null");  // its progress chatter is no log of ours
        }
        // Images are recognised one at a time on a queue of their own: Tesseract's OpenMP team adds
        // little for a clipboard image and spins against everything else on a busy machine. Its
        // loops name their own team sizes, which outrank a thread count set here; with no parallel
        // level allowed to be active, each runs on this thread alone.
        if (api->setActiveLevels) api->setActiveLevels(0);
        auto pixels = onWhite(image);
        api->setImage(handle_.get(), pixels.data(), image.width, image.height, 4, image.width * 4);
        if (api->recognize(handle_.get(), nullptr) != 0) {
            api->clear(handle_.get());
            return {RecognitionStatus::failed, "", "recognition failed"};
        }
        std::string text;
        if (TessResultIterator* line = api->iterator(handle_.get())) {
            do {
                char* raw = api->lineText(line, tesseract::RIL_TEXTLINE);
                std::string found = trimmedLine(raw);
                if (raw) api->deleteText(raw);
                if (found.empty()) continue;
                text += (text.empty() ? "" : "\n") + found;
            } while (api->next(line, tesseract::RIL_TEXTLINE));
            api->deleteIterator(line);
        }
        api->clear(handle_.get());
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
    EngineHandle handle_{nullptr, DeleteEngine{nullptr}};
    fs::path folder_;
    std::string languages_;
};

}  // namespace

std::unique_ptr<TextRecognizer> makeSystemTextRecognizer() { return std::make_unique<TesseractTextRecognizer>(); }

}  // namespace varnoli
