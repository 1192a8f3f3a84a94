/*
 * Runs whisper.cpp inside this process through functions looked up at run time. The first load
 * opens the libraries, checks their version and parameter layout and keeps the function table;
 * each load then checks the model file and creates a context, which transcribe uses until unload
 * frees it. The function table outlives the context, so another model can be loaded without
 * opening the libraries again. Failures come back as error values that tell library, model,
 * aborted and failed runs apart.
 */
#include "tebrin/Dictation/Recognition/WhisperEngine.h"

#include "Platform/AppBundle.h"
#include "tebrin/Dictation/Recognition/WhisperModelFile.h"

#include <ggml-backend.h>
#include <whisper.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#ifndef VARNOLI_WHISPER_VERSION
#error "VARNOLI_WHISPER_VERSION names the whisper.cpp this program bundles"
#endif

namespace varnoli {

namespace fs = std::filesystem;

// decltype takes just the type of each function from the header, so the calls are type-checked
// although the addresses come from dlsym.
struct WhisperEngine::Symbols {
    decltype(&::whisper_context_default_params_by_ref) contextDefaults = nullptr;
    decltype(&::whisper_free_context_params) freeContextParams = nullptr;
    decltype(&::whisper_init_from_file_with_params) initFromFile = nullptr;
    decltype(&::whisper_full_default_params_by_ref) fullDefaults = nullptr;
    decltype(&::whisper_free_params) freeParams = nullptr;
    decltype(&::whisper_full) full = nullptr;
    decltype(&::whisper_full_n_segments) nSegments = nullptr;
    decltype(&::whisper_full_get_segment_text) segmentText = nullptr;
    decltype(&::whisper_free) free = nullptr;
    decltype(&::whisper_lang_id) languageId = nullptr;
    decltype(&::whisper_is_multilingual) isMultilingual = nullptr;
};

namespace {

using Error = ResidentWhisperError;

// The error has a meaning only when `symbols` is empty.
struct Opened {
    std::optional<WhisperEngine::Symbols> symbols;
    Error error;
};

Opened failed(std::string why) { return {std::nullopt, Error::library(std::move(why))}; }

// The ggml library with a plain numeric version ("libggml.so.0"): the highest such name.
std::optional<fs::path> ggmlLibrary(const fs::path& folder) {
    constexpr std::string_view prefix = "libggml.so.";
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The start is capped at the name's length because substr throws beyond the end; a name
        // shorter than the prefix gives an empty rest and is passed over.
        const std::string_view middle = std::string_view(name).substr(std::min(name.size(), prefix.size()));
        // "libggml.so.0" qualifies with the rest "0", while "libggml.so.0.1" is refused for its
        // dot.
        if (name.starts_with(prefix) && !middle.empty() &&
            std::all_of(middle.begin(), middle.end(), [](char c) { return c >= '0' && c <= '9'; }))
            names.push_back(name);
    }
    if (names.empty()) return std::nullopt;
    std::sort(names.begin(), names.end());
    return folder / names.back();
}

template <typename Function>
bool lookUp(void* library, const char* name, Function& function) {
    // The cast takes its type from the field passed in, so a field must be paired with the name of
    // its own function.
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

void silent(ggml_log_level, const char*, void*) {}

// The library calls this repeatedly during a run, and true makes it give up. The flag is atomic
// because another thread may raise it meanwhile.
bool abortRequested(void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); }

// The default parameter block must be the one this program's header describes.
std::optional<Error> checkLayout(const WhisperEngine::Symbols& s) {
    // Reads well-known defaults through the header's field offsets: were a field shifted in the
    // library, values such as the language "en" or the beam size 5 would not be found where they
    // are expected.
    whisper_full_params* p = s.fullDefaults(WHISPER_SAMPLING_BEAM_SEARCH);
    if (!p) return Error::library("full params");
    const bool expected = p->strategy == WHISPER_SAMPLING_BEAM_SEARCH && p->n_threads >= 1 && p->n_threads <= 64 &&
                          p->language && std::strcmp(p->language, "en") == 0 && !p->vad && p->max_tokens == 0 &&
                          !p->debug_mode && p->audio_ctx == 0 && p->beam_search.beam_size == 5;
    // Released before the verdict is acted on, so both outcomes free it.
    s.freeParams(p);
    if (!expected) return Error::library("unexpected whisper_full_params layout");
    return std::nullopt;
}

// Opens ggml and then libwhisper (both stay loaded for the life of the process) and looks up what
// the recheck calls.
Opened open(const fs::path& frameworks) {
    const fs::path whisperPath = frameworks / "libwhisper.so.1";
    std::error_code error;
    const auto ggmlPath = ggmlLibrary(frameworks);
    void* ggml = nullptr;
    // The tests run from left to right, so ggml is opened only when libwhisper.so.1 exists and a
    // ggml library was found.
    if (!fs::exists(whisperPath, error) || !ggmlPath || !(ggml = ::dlopen(ggmlPath->c_str(), RTLD_NOW | RTLD_LOCAL)))
        return failed("no libggml/libwhisper in " + frameworks.string());
    void* whisper = ::dlopen(whisperPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!whisper) {
        // dlerror may return null, from which no string may be made.
        const char* reason = ::dlerror();
        return failed(reason ? reason : "dlopen");
    }
    decltype(&::whisper_version) version = nullptr;
    if (!lookUp(whisper, "whisper_version", version)) return failed("missing whisper_version");
    const char* reported = version();
    const std::string named = reported ? reported : "?";
    // Compared before any function that takes or returns a parameter block is called, since
    // another version may lay those blocks out differently.
    if (named != VARNOLI_WHISPER_VERSION) return failed("whisper.cpp " + named + ", not " VARNOLI_WHISPER_VERSION);
    decltype(&::whisper_log_set) logSet = nullptr;
    if (!lookUp(whisper, "whisper_log_set", logSet)) return failed("missing whisper_log_set");
    logSet(silent, nullptr);
    decltype(&::ggml_backend_load_all_from_path) loadBackends = nullptr;
    if (!lookUp(ggml, "ggml_backend_load_all_from_path", loadBackends))
        return failed("missing ggml_backend_load_all_from_path");
    // The compute backends are separate libraries in the same folder and have to be registered
    // before a model is loaded.
    loadBackends(frameworks.c_str());

    WhisperEngine::Symbols s;
    // Every lookup runs while this table is built; the loop below then reports the first missing
    // name in table order.
    const std::pair<const char*, bool> found[] = {
        {"whisper_context_default_params_by_ref", lookUp(whisper, "whisper_context_default_params_by_ref", s.contextDefaults)},
        {"whisper_free_context_params", lookUp(whisper, "whisper_free_context_params", s.freeContextParams)},
        {"whisper_init_from_file_with_params", lookUp(whisper, "whisper_init_from_file_with_params", s.initFromFile)},
        {"whisper_full_default_params_by_ref", lookUp(whisper, "whisper_full_default_params_by_ref", s.fullDefaults)},
        {"whisper_free_params", lookUp(whisper, "whisper_free_params", s.freeParams)},
        {"whisper_full", lookUp(whisper, "whisper_full", s.full)},
        {"whisper_full_n_segments", lookUp(whisper, "whisper_full_n_segments", s.nSegments)},
        {"whisper_full_get_segment_text", lookUp(whisper, "whisper_full_get_segment_text", s.segmentText)},
        {"whisper_free", lookUp(whisper, "whisper_free", s.free)},
        {"whisper_lang_id", lookUp(whisper, "whisper_lang_id", s.languageId)},
        {"whisper_is_multilingual", lookUp(whisper, "whisper_is_multilingual", s.isMultilingual)},
    };
    for (const auto& [name, present] : found)
        if (!present) return failed("missing " + std::string(name));
    // Calls through the table, so it has to come after the check that no entry is null.
    if (auto layout = checkLayout(s)) return {std::nullopt, *layout};
    return {s, {}};
}

}  // namespace

// Without a folder of helpers the engine is still made; the placeholder path makes load report a
// library error instead.
WhisperEngine::WhisperEngine(std::optional<fs::path> frameworks)
    : frameworks_(frameworks ? *frameworks : app_bundle::helpersDir().value_or("/nonexistent")) {}

// Runs while symbols_ still exists, which unload needs to free the context.
WhisperEngine::~WhisperEngine() { unload(); }

std::optional<ResidentWhisperError> WhisperEngine::load(const std::string& model) {
    // A failed open leaves symbols_ empty, so the next load tries again.
    if (!symbols_) {
        Opened opened = open(frameworks_);
        if (!opened.symbols) return opened.error;
        symbols_ = std::make_unique<Symbols>(*opened.symbols);
    }
    // The loader trusts every count and length in the file: a damaged one never reaches it.
    if (auto refused = WhisperModelFile::refusal(model)) return Error{Error::Kind::model, refused->detail, 0};
    whisper_context_params* p = symbols_->contextDefaults();
    if (!p) return Error::library("context params");
    p->use_gpu = true;
    p->flash_attn = true;
    // The block is passed by value, so it can be freed right after the call, whether or not a
    // context came back.
    whisper_context* context = symbols_->initFromFile(model.c_str(), *p);
    symbols_->freeContextParams(p);
    if (!context) return Error{Error::Kind::model, {}, 0};
    context_ = context;
    return std::nullopt;
}

WhisperHearing WhisperEngine::transcribe(const std::vector<float>& samples, const Run& run, const WhisperAbortFlag& abort) {
    if (!symbols_ || !context_) return Error{Error::Kind::model, {}, 0};
    // The library takes the sample count as an int; this check keeps the conversion in the call
    // below from overflowing.
    if (samples.size() > size_t(INT_MAX)) return Error{Error::Kind::failed, {}, -1};
    auto* context = static_cast<whisper_context*>(context_);
    std::string language = run.language;
    // tolower is undefined for negative values, which a plain char can hold, hence the unsigned
    // parameter. "DE" is looked up as "de".
    std::transform(language.begin(), language.end(), language.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // "auto" asks for detection and is let through without a lookup.
    if (language != "auto" && symbols_->languageId(language.c_str()) == -1) return Error::library("unknown language " + language);
    if (!symbols_->isMultilingual(context)) language = "en";  // as whisper-cli, with a warning it keeps to itself
    // whisper-cli's block: the greedy defaults, searched with five beams, best of five.
    whisper_full_params* p = symbols_->fullDefaults(WHISPER_SAMPLING_GREEDY);
    if (!p) return Error::library("full params");
    // Fetched just for its beam size, which checkLayout has found to be 5; the other values stay
    // those of the greedy defaults.
    whisper_full_params* beam = symbols_->fullDefaults(WHISPER_SAMPLING_BEAM_SEARCH);
    if (!beam) {
        symbols_->freeParams(p);
        return Error::library("full params");
    }
    p->strategy = WHISPER_SAMPLING_BEAM_SEARCH;
    p->beam_search.beam_size = beam->beam_search.beam_size;
    symbols_->freeParams(beam);
    p->print_realtime = false;
    p->print_progress = false;
    p->print_timestamps = true;
    // The block borrows this pointer, as it does those of the prompt and the VAD model. `language`
    // and `run` both outlive the call to full, so the strings must not be changed or moved before
    // it returns.
    p->language = language.c_str();
    p->n_threads = std::max(1, run.threads);
    p->audio_ctx = run.audioContext.value_or(0);
    if (run.prompt) p->initial_prompt = run.prompt->c_str();
    p->abort_callback = abortRequested;
    p->abort_callback_user_data = abort.pointer();
    if (run.vadModel) {
        p->vad = true;
        p->vad_model_path = run.vadModel->c_str();
        if (run.vadSpeechPadMs) p->vad_params.speech_pad_ms = *run.vadSpeechPadMs;
    }
    const int result = symbols_->full(context, *p, samples.data(), int(samples.size()));
    symbols_->freeParams(p);
    // Asked before the result, because an aborted run also returns a nonzero code and would be
    // taken for a failure. A flag raised just as the run finishes discards the text too.
    if (abort.isRaised()) return Error{Error::Kind::aborted, {}, 0};
    if (result != 0) return Error{Error::Kind::failed, {}, result};
    std::string text;
    for (int i = 0, n = symbols_->nSegments(context); i < n; ++i)
        if (const char* segment = symbols_->segmentText(context, i)) text += std::string(segment) + "\n";
    return text;
}

void WhisperEngine::unload() {
    if (context_ && symbols_) symbols_->free(static_cast<whisper_context*>(context_));
    // Makes a second unload do nothing and a transcribe without a new load return a model error.
    context_ = nullptr;
}

}  // namespace varnoli
