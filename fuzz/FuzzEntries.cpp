#include "FuzzEntries.h"

#include "AppUpdateKit/DiskImage.h"
#include "AppUpdateKit/UpdateState.h"
#include "TebrinAPI/Update/UpdateManifest.h"
#include "tebrin/Update/InstallerUpdate.h"
#include "Platform/BoundedJson.h"
#include "Platform/HttpsClient.h"
#include "Platform/fake/FakeOutputVolume.h"
#include "Platform/MainQueue.h"
#include "Platform/PreferencesStore.h"
#include "Platform/Readings.h"
#include "Platform/fake/FakePasteboard.h"
#include "TebrinAPI/API/HTTPWire.h"
#include "TebrinAPI/API/MCPHeaderCodec.h"
#include "TebrinAPI/Foundations/Text.h"
#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/Pins/PinSyncDeviceFile.h"
#include "TebrinAPI/Pins/PinsDocument.h"
#include "tebrin/API/APIAudit.h"
#include "tebrin/API/APIServer.h"
#include "tebrin/API/MCPAdapter.h"
#include "Platform/WavFile.h"
#include "tebrin/Dictation/Audio/DictationAudio.h"
#include "tebrin/Dictation/Audio/OutputMute.h"
#include "tebrin/Dictation/Brindlex/BrindlexLoopbackListener.h"
#include "tebrin/Dictation/Brindlex/BrindlexSession.h"
#include "tebrin/Dictation/Dictionary/QuickRegister.h"
#include "tebrin/Dictation/Dictionary/QuickRegisterCandidates.h"
#include "tebrin/Dictation/Formatting/FormatHTTP.h"
#include "tebrin/Dictation/Formatting/Formatter.h"
#include "tebrin/Dictation/Formatting/GgufFile.h"
#include "tebrin/Dictation/Formatting/OnDeviceSlotAnswer.h"
#include "tebrin/Dictation/Formatting/OnDeviceStream.h"
#include "tebrin/Dictation/Formatting/OpenAIClient.h"
#include "tebrin/Dictation/Formatting/VoiceEditRequest.h"
#include "tebrin/Dictation/Brindlex/DictationRetryQueue.h"
#include "tebrin/Dictation/Brindlex/ServerDictationRun.h"
#include "tebrin/Dictation/Recognition/QuestionRecheckRun.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Dictation/Sticky/StickyNote.h"
#include "tebrin/Dictation/Sticky/StickyNotePlacement.h"
#include "tebrin/Foundations/SocketServer.h"
#include "tebrin/Foundations/Characters.h"
#include "tebrin/History/History.h"
#include "tebrin/History/HistoryLine.h"
#include "tebrin/Pins/PinsCLI.h"
#include "tebrin/Remote/RelayLineReader.h"
#include "tebrin/Remote/RelayWire.h"
#include "tebrin/Remote/RemotePasteWire.h"
#include "tebrin/Pins/PinSync.h"
#include "tebrin/Dictation/Recognition/PreviewTranscriber.h"
#include "tebrin/Dictation/Recognition/RepetitionLoop.h"
#include "tebrin/Dictation/Recognition/WhisperHelperWire.h"
#include "tebrin/Dictation/Recognition/WhisperModelFile.h"
#include "tebrin/Dictation/Rules/WrappingQuote.h"
#include "Platform/AccessibleTextOffsets.h"
#include "TebrinAPI/Foundations/SocketProbe.h"
#include "tebrin/Dictation/Dictionary/CorrectionPairs.h"
#include "tebrin/Dictation/Dictionary/DictionaryBackups.h"
#include "tebrin/Dictation/Dictionary/DictionaryReview.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Dictation/Rules/Replacer.h"
#include "AppInfra/Shell/LoginItem.h"
#include "Platform/ApplicationLoop.h"
#include "Platform/BoundedFile.h"
#include "Platform/Pasteboard.h"
#include "Platform/RunningApplications.h"
#include "Platform/SecretStore.h"
#include "Platform/TextRecognizer.h"
#include "Platform/fake/FakeClock.h"
#include "Platform/fake/FakeFileWatcher.h"
#include "Platform/fake/MemoryPreferencesStore.h"
#include "Platform/linux/DesktopEntries.h"
#include "TebrinAPI/Pins/PinSyncSpace.h"
#include "tebrin/Dictation/Brindlex/BrindlexHTTP.h"
#include "tebrin/Dictation/Brindlex/DPoP.h"
#include "tebrin/Dictation/Formatting/FormatPrompts.h"
#include "tebrin/Dictation/Rules/FinalParticleKeep.h"
#include "tebrin/Dictation/Setup/SetupResume.h"
#include "tebrin/Foundations/Keychain.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/ImageCapture.h"
#include "tebrin/History/Peers.h"
#include "tebrin/History/TextRecognition.h"
#include "tebrin/Pins/PinSyncSettings.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/FormatPromptPreset.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <openssl/evp.h>

namespace varnoli::Fuzz {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Work for the main thread runs at once on the caller's thread: the fuzzer has no event loop.
class InlineMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override { work(); }
    bool postAndWait(std::function<void()> work, std::chrono::milliseconds) override {
        work();
        return true;
    }
    // No delayed work matters to one request: it is dropped.
    void postAfter(std::chrono::milliseconds, std::function<void()>) override {}
};

ClipEntry textRow(const std::string& uid, const std::string& text, int64_t tsms) {
    ClipEntry row;
    row.kind = "text";
    row.tsms = tsms;
    row.cid = ContentID::text(text);
    row.owner = "fuzz";
    row.text = text;
    row.uid = uid;
    return row;
}

// The dictation side as the control routes see it: one recording that starts and stops.
class DictationStandIn final : public ControlServerHost {
public:
    ControlState controlState() override {
        ControlState state;
        state.phase = recording_ ? "recording" : "idle";
        if (recording_) state.mode = "fast";
        return state;
    }
    ControlOutcome controlPerform(const ControlAction& action) override {
        using Kind = ControlOutcome::Kind;
        const bool was = recording_;
        recording_ = action.kind == ControlAction::Kind::record;
        if (action.kind == ControlAction::Kind::record)
            return ControlOutcome::with(was ? Kind::alreadyRecording : Kind::started, action.mode);
        if (!was) return ControlOutcome::of(action.kind == ControlAction::Kind::stop ? Kind::notRecording : Kind::nothingToCancel);
        return action.kind == ControlAction::Kind::stop ? ControlOutcome::with(Kind::stopped, DictationMode::fast)
                                                        : ControlOutcome::of(Kind::cancelledRecording);
    }

private:
    bool recording_ = false;
};

// A private folder for the data, the log and the settings, and an API server over a small history
// in it with every route switched on, the dictation control routes included. Made once per process and kept to its end.
struct StandIn {
    fs::path folder;
    InlineMainQueue mainQueue;
    FakePasteboard pasteboard;
    std::unique_ptr<History> history;
    std::unique_ptr<APIAudit> audit;
    std::shared_ptr<APIServer> server;
    std::shared_ptr<DictationStandIn> dictation = std::make_shared<DictationStandIn>();

    StandIn() {
        // Secrets stay in this process: no entry reaches the desktop's keyring.
        Keychain::useStore(nullptr);
        std::string pattern = (fs::temp_directory_path() / "varnoli-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        ::setenv("VARNOLI_LOG_DIR", (folder / "log").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        std::string rows;
        HistoryLine::encode(textRow("f-plain", "deploy notes", 1767225000000), rows);
        HistoryLine::encode(textRow("f-key", "token ghp_R2d9Kq7Lx4Vm8Tz1Nb6Wc3Hj5Ys0Pf2Ga7Eu", 1767225100000), rows);
        std::ofstream(folder / "history.jsonl", std::ios::binary) << rows;
        History::Options options;
        options.dataFolder = folder;
        options.owner = [] { return std::string("fuzz"); };
        history = std::make_unique<History>(options);
        audit = std::make_unique<APIAudit>(folder / APIAudit::fileName);
        APIServer::Options serverOptions;
        serverOptions.path = (folder / "api.sock").string();
        serverOptions.history = history.get();
        serverOptions.mainQueue = &mainQueue;
        serverOptions.settings = [] { return APIServer::Settings{true, true, true, true}; };
        serverOptions.blobsDir = folder / "blobs";
        serverOptions.audit = audit.get();
        serverOptions.pasteboard = &pasteboard;
        server = std::make_shared<APIServer>(serverOptions);
        server->dictationControl.attach(dictation);
        server->dictationControl.setEnabled(true);
    }
};

StandIn& standIn() {
    static StandIn* made = new StandIn;  // never destroyed: the fuzzer ends the process at will
    return *made;
}

// Puts the input in the file's place: its bytes, or for one of the marks a pipe, a folder or a
// sparse file of a terabyte (FuzzEntries.h).
fs::path placeFile(const fs::path& path, std::string_view bytes) {
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    fs::remove_all(path, ignored);
    if (bytes == pipeMark) {
        ::mkfifo(path.c_str(), 0600);
    } else if (bytes == folderMark) {
        fs::create_directories(path, ignored);
    } else if (bytes == hugeMark) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0 && ::ftruncate(fd, off_t(1) << 40) != 0) std::abort();
        if (fd >= 0) ::close(fd);
    } else {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    return path;
}

// The clipboard as the running instance reads it, on Qt's in-process offscreen platform: what
// "another program" copied is written here first, under the MIME types such a program offers.
Pasteboard& clipboard() {
    static Pasteboard* const made = [] {
        prepareDesktop();
        return makeSystemPasteboard().release();  // kept to the end of the process
    }();
    if (!made) std::abort();
    return *made;
}

// The engine's side of text recognition: the image it would be handed must be whole and no larger
// than the recogniser's limit.
class CheckingRecognizer final : public TextRecognizer {
public:
    std::vector<std::string> installedLanguages() override { return {"eng", "jpn"}; }
    TextRecognition recognize(const RgbaImage& image, const std::vector<std::string>&) override {
        const bool whole = image.width > 0 && image.height > 0 &&
                           image.pixels.size() == size_t(image.width) * size_t(image.height) * 4;
        if (!whole || std::max(image.width, image.height) > OCR::maximumSide) std::abort();
        return {RecognitionStatus::recognized, "", ""};
    }
};

// A fresh folder below the stand-in's for one input.
fs::path freshFolder(const std::string& name) {
    const fs::path folder = standIn().folder / name;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder, ignored);
    return folder;
}

FakeClock& fixedClock() {
    static FakeClock clock;
    return clock;
}

// A history of its own over `dataFolder`, as the running instance opens it: the folder made and
// history.jsonl there (empty when the input did not place one), since a store without its file
// is a fresh one that reads nothing else either.
std::unique_ptr<History> historyIn(const fs::path& dataFolder, std::function<bool()> pinSyncFolderSet) {
    std::error_code ignored;
    fs::create_directories(dataFolder, ignored);
    if (!fs::exists(fs::symlink_status(dataFolder / "history.jsonl", ignored))) placeFile(dataFolder / "history.jsonl", "");
    History::Options options;
    options.dataFolder = dataFolder;
    options.scratchDir = dataFolder / "scratch";
    options.settings = [] { return History::Settings{}; };
    options.owner = [] { return std::string("fuzz"); };
    options.pinSyncFolderSet = std::move(pinSyncFolderSet);
    options.clock = &fixedClock();
    return std::make_unique<History>(options);
}

}  // namespace

void prepareDesktop() {
    static const ApplicationLoop* const loop = [] {
        // Never the user's own clipboard or display, whatever DISPLAY says.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return makeApplicationLoop().release();  // kept to the end of the process
    }();
    (void)loop;
}

bool httpRequest(std::string_view bytes) {
    auto end = HTTPWire::findHeaderEnd(bytes);
    if (!end) return false;
    auto head = HTTPWire::parseHead(bytes.substr(0, *end));
    if (!head) return false;
    APIServer::Request request;
    request.method = head->method;
    request.path = head->path;
    request.query = head->query;
    request.headers = head->headers;
    request.body = std::string(bytes.substr(*end + 4));
    return standIn().server->route(request).status < 400;
}

bool historyLine(std::string_view bytes) {
    (void)HistoryLine::readFile(placeFile(standIn().folder / "lines" / "history.jsonl", bytes));
    HistoryLine::Reader reader;
    auto row = reader.decode(bytes);
    if (!row) return false;
    // What was read is written back as one line that reads again.
    std::string line = HistoryLine::encoded(*row);
    if (line.find('\n') != line.size() - 1 || !reader.decode(std::string_view(line).substr(0, line.size() - 1)))
        std::abort();
    return true;
}

// The document as `pins import` reads it: the file read, decoded and planned against the history.
bool pinsDocument(std::string_view bytes) {
    const fs::path file = placeFile(standIn().folder / "import.varnolipins", bytes);
    json reply = PinsCLI::handle({{"op", "pins-import"}, {"path", file.string()}, {"apply", false}}, *standIn().history);
    auto decoded = PinsDocument::decode(bytes);
    if (auto* document = std::get_if<PinsDocument>(&decoded)) (void)document->encoded();
    return !reply.contains("error");
}

// A device file as a pass reads it from the sync folder.
bool pinSyncDeviceFile(std::string_view bytes) {
    const fs::path path = placeFile(standIn().folder / "space" / "devices" / "fuzz.json", bytes);
    auto read = PinSync::readSpaceFile(path, PinSync::maxDeviceFileBytes);
    auto file = read ? PinSyncDeviceFile::decode(*read) : std::nullopt;
    if (!file) return false;
    (void)file->encoded();
    return true;
}

bool mcpRequest(std::string_view bytes) {
    APIServer::Request request;
    request.method = "POST";
    request.path = "/mcp";
    request.headers = {{"mcp-protocol-version", MCPAdapter::supportedVersions().front()}, {"mcp-method", "server/discover"}};
    request.body = std::string(bytes);
    // The headers a client sends mirror the body; made from it so that calls reach the tools.
    // A body this cannot read keeps the headers of a discovery, for the endpoint to judge.
    json body = BoundedJson::parse(bytes);
    if (body.is_object()) {
        if (auto method = body.find("method"); method != body.end() && method->is_string())
            request.headers["mcp-method"] = MCPHeaderCodec::encoded(method->get<std::string>());
        auto params = body.find("params");
        if (params != body.end() && params->is_object())
            if (auto name = params->find("name"); name != params->end() && name->is_string())
                request.headers["mcp-name"] = MCPHeaderCodec::encoded(name->get<std::string>());
    }
    (void)MCPHeaderCodec::decoded(bytes.substr(0, 256));
    return standIn().server->route(request).status == 200;
}

bool controlRequest(std::string_view bytes) {
    // As the control server reads it: at most its request size.
    bytes = bytes.substr(0, SocketServer::maxRequestBytes);
    std::string text = trimmed(std::string(bytes));
    if (!Characters::isValidUTF8(text)) return false;  // refused, never repaired
    if (!text.starts_with("{")) return parseCommand(text).has_value();
    json request = BoundedJson::parse(text);
    if (!request.is_object()) return false;
    // A pins export or import works on a file of the stand-in's own, never on the path given.
    if (auto path = request.find("path"); path != request.end() && path->is_string())
        *path = (standIn().folder / "pins.json").string();
    (void)PinsCLI::handle(request, *standIn().history).dump();
    return true;
}

bool preferencesFile(std::string_view bytes) {
    placeFile(standIn().folder / "config" / "varnoli" / "fuzz.json", bytes);
    auto store = openPreferencesDomain("fuzz");
    (void)store->value("apiEnabled");
    (void)store->unreadable();  // why a file that is no domain is refused
    store->set("fuzz", 1);
    return store->synchronize();
}

bool outputMutePending(std::string_view bytes) {
    const fs::path folder = standIn().folder / "mute";
    placeFile(folder / OutputMute::pendingFileName, bytes);
    FakeOutputVolume output;
    output.devices[1] = {"out", 1u, 0.0f};
    OutputMute::recoverLeftover(output, folder);  // reads the file, puts back what it says, deletes it
    return OutputMute::decode(std::string(bytes)).has_value();
}

// Each line goes through the reader, the decoder and every judgement the channel makes of a record.
bool relayLines(std::string_view bytes) {
    const fs::path file = standIn().folder / "relay-lines";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    RelayLineReader reader(fd);
    bool anyRecord = false;
    while (auto line = reader.readLine()) {
        auto record = RelayWire::decodeRecord(*line);
        if (!record) continue;
        anyRecord = true;
        (void)RelayWire::parseHelloAck(*record);
        (void)RelayWire::classify(*record);
        (void)RelayWire::pongNonce(*record);
    }
    ::close(fd);
    return anyRecord;
}

bool updateManifest(std::string_view bytes) {
    auto parsed = UpdateManifest::parse(bytes);
    return parsed.manifest.has_value();
}

bool updateState(std::string_view bytes) {
    UpdateState state = UpdateState::load(placeFile(standIn().folder / "update-state.json", bytes));
    return state != UpdateState{};
}

bool mountInfo(std::string_view bytes) {
    auto images = disk_images::parseMountInfo(std::string(bytes), standIn().folder / "no-sys-block");
    return DiskImage::parseMountedImage(images, "/media/user/Varnoli").has_value() || !images.empty();
}

// A bundle holding one file, "bin/varnoli" with the text "x", whose digest list is the input,
// signed with a key of this process: every line is read and checked, and no path may lead out of
// the bundle.
bool bundleSignature(std::string_view bytes) {
    static EVP_PKEY* key = [] {
        EVP_PKEY* made = nullptr;
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &made);
        EVP_PKEY_CTX_free(context);
        return made;
    }();
    std::string publicKey(32, '\0');
    size_t length = 32;
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(publicKey.data()), &length);
    std::string signature(64, '\0');
    size_t signatureLength = 64;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &signatureLength,
                   reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EVP_MD_CTX_free(context);

    const fs::path bundle = standIn().folder / "bundle";
    std::error_code ignored;
    fs::create_directories(bundle / "share/varnoli/Signature", ignored);
    fs::create_directories(bundle / "bin", ignored);
    std::ofstream(bundle / "bin/varnoli", std::ios::binary | std::ios::trunc) << "x";
    std::ofstream(bundle / InstallerUpdate::digestsPath, std::ios::binary | std::ios::trunc) << bytes;
    std::ofstream(bundle / InstallerUpdate::signaturePath, std::ios::binary | std::ios::trunc) << signature;
    return InstallerUpdate::isSignedLikeRunningApp(bundle, publicKey);
}

// A recording as the program reads it: its length for the transcriber's deadline, and its samples
// and a clip of its second half for the question recheck.
bool wavHeader(std::string_view bytes) {
    const fs::path recording = placeFile(standIn().folder / "recording.wav", bytes);
    (void)QuestionRecheckRun::samples(recording);
    try {
        QuestionRecheckRun::writeClip(recording, Transcriber::audioDuration(recording).value_or(0) / 2,
                                      standIn().folder / "clip.wav");
    } catch (const std::exception&) {
    }
    std::error_code ignored;
    fs::remove(standIn().folder / "clip.wav", ignored);
    (void)WAVDuration::milliseconds(bytes);
    return Transcriber::audioDuration(recording).has_value();
}

// A kept recording as the history popup plays and exports it: its length, then its samples
// cleaned up, or for a long one its decoded copy.
bool keptRecording(std::string_view bytes) {
    const fs::path recording = placeFile(standIn().folder / "audio" / "kept.m4a", bytes);
    const bool known = DictationAudio::duration(recording).has_value();
    try {
        if (!DictationAudio::cleanedSamples(recording)) (void)DictationAudio::uncleanedWAV(recording);
    } catch (const std::exception&) {
    }
    return known;
}

bool contentRange(std::string_view bytes) { return https::contentRangeStart(std::string(bytes)).has_value(); }

// A model file as the check before the runtime reads it: its header, and the file's size against it.
bool ggufHeader(std::string_view bytes) {
    (void)GgufFile::readHeader(bytes);
    return !GgufFile::problem(placeFile(standIn().folder / "models" / "model.gguf", bytes)).has_value();
}

// A whisper model handed to whisper-cli or the whisper helper, checked in memory and as a file
// before either loader is given it.
bool whisperModelFile(std::string_view bytes) {
    (void)WhisperModelFile::check(bytes);
    return !WhisperModelFile::refusal(placeFile(standIn().folder / "models" / "ggml-model.bin", bytes)).has_value();
}

// A frame on the whisper helper's socket, as the helper reads a request and the program a reply.
bool whisperHelperExchange(std::string_view bytes) {
    const auto body = WhisperHelperWire::unframe(bytes, WhisperHelperWire::requestLimit);
    if (!body) return false;
    (void)WhisperHelperWire::decodeReply(*body);
    return WhisperHelperWire::decodeRequest(*body).has_value();
}

// An answer of the dictation service as each reader takes it (the metadata, a token answer of
// success and of refusal, a challenge, the resource API's error), and the session the keyring
// gives back.
bool brindlexAnswer(std::string_view bytes) {
    const std::string body(bytes);
    bool taken = false;
    if (auto metadata = BrindlexServerMetadata::decode(body))
        taken = !BrindlexOAuth::validate(*metadata, "https://brindlex.example.com");
    taken |= std::holds_alternative<BrindlexTokenResponse>(BrindlexOAuth::tokenResult(BrindlexHTTPResponse::make(200, {}, body)));
    const auto refused = BrindlexHTTPResponse::make(401, {{"WWW-Authenticate", body}, {"DPoP-Nonce", body}}, body);
    (void)BrindlexOAuth::tokenResult(refused);
    (void)refused.challengeDescription();
    (void)refused.challengeError();
    (void)refused.appErrorCode();
    const auto dictation = BrindlexDictationClient::outcome(BrindlexHTTPResponse::make(200, {}, body));
    taken |= dictation.kind == BrindlexDictationOutcome::Kind::completed;
    return taken || BrindlexSession::Stored::decode(body).has_value();
}

// The retry queue's folder holding one item whose item.json is the input, listed and counted as
// the status menu does; taken when the item is listed.
bool retryItem(std::string_view bytes) {
    const fs::path root = standIn().folder / "retry-queue";
    placeFile(root / "0190c3a5-7b1e-7c3d-8f00-123456789abc" / "item.json", bytes);
    DictationRetryQueue queue(root);
    (void)queue.resendableCount();
    return !queue.items().empty();
}

// The body of a chat-completions answer, read as an answer and as an error; its text judged against a
// Japanese and an English dictation, as the formatter judges it, and read as a voice edit's reply.
// Taken when it gives a text.
bool chatCompletion(std::string_view bytes) {
    const std::string body(bytes);
    (void)FormatHTTP::parseError(body);
    const OpenAIClient::Answer answer = OpenAIClient::answerOf(body, 512);
    if (!answer.outcome.formattedText()) return false;
    // The same text as a voice edit's reply: its answer and the checks it passes before it is typed.
    (void)VoiceEdit::tagged("reading", *answer.outcome.formattedText());
    if (const auto edited = VoiceEdit::answer(*answer.outcome.formattedText())) {
        (void)VoiceEdit::brokenAnswer(*edited, "かいしゅう", "回収");
        (void)VoiceEdit::containment(*edited, "資料の⟦回収⟧を頼む", "回収");
    }
    (void)Formatter::judge(answer.outcome, "今日は資料を全部送ります。明日の会議は三時からです", false, true, "ja", false);
    (void)Formatter::judge(answer.outcome, "今日は資料を全部送ります", false, true, "ja", true);
    (void)Formatter::judge(answer.outcome, "please send the report today", false, true, "en", false);
    return true;
}

// The on-device model's runtime's streamed answer: read, taken as an answer, and its timings as this
// computer's speeds and the next request's time. Taken when it gives a text or timings.
bool onDeviceStream(std::string_view bytes) {
    const OnDeviceStream stream = OnDeviceStream::read(std::string(bytes));
    const OpenAIClient::Answer answer = OpenAIClient::answerOf(stream.asCompletionBody(), 512);
    if (stream.timings) {
        const OnDeviceBudget::Speeds speeds = OnDeviceBudget::measured({}, *stream.timings);
        (void)OnDeviceBudget::deadlineSeconds(speeds, 1000, OnDeviceBudget::answerTokenLimit(stream.text), 10);
    }
    return answer.outcome.formattedText() || stream.timings;
}

// The runtime's answer to saving or restoring what it read, as each action's and as a refusal.
// Taken when it reads as a saving or a restoring done.
bool onDeviceSlotAnswer(std::string_view bytes) {
    const std::string body(bytes);
    (void)OnDeviceSlotAnswer::read("restore", 500, body);
    const bool saved = !OnDeviceSlotAnswer::read("save", 200, body).error;
    return !OnDeviceSlotAnswer::read("restore", 200, body).error || saved;
}

// The correction pairs' file as the store reads it at its first use, then a pair noted, as after an
// offer (a file that does not read is set aside). Taken when the file held a record.
bool correctionPairs(std::string_view bytes) {
    const fs::path folder = standIn().folder / "pairs";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    CorrectionPairStore store(placeFile(folder / "correction-pairs.json", bytes));
    const bool held = !store.pairs().records.empty();
    store.note({"校正", "構成"}, "ja", 1772357400);
    store.flush();
    return held;
}

// A word dictionary file as a dictation loads it, its replacement rules built and run, and the
// document written back as the settings pane saves it. Taken when it held a row.
bool dictionaryFile(std::string_view bytes) {
    ::setenv("VARNOLI_CONFIG_DIR", (standIn().folder / "dictation").c_str(), 1);
    placeFile(DictionaryStore::fileURL("ja"), bytes);
    const DictionaryDocument document = DictionaryStore::load("ja");
    (void)Replacer(document.replacerRules()).apply("資料の構成をお願いします");
    (void)DictionaryStore::save(document, "ja");
    return !document.entries.empty();
}

// A backup of the word dictionary and its note as the restore list reads them, the copy parsed as a
// restore reads it, and that dictionary reviewed with every default fix applied. Taken when the
// note decoded and the copy was listed.
bool dictionaryBackup(std::string_view bytes) {
    ::setenv("VARNOLI_CONFIG_DIR", (standIn().folder / "dictation").c_str(), 1);
    const fs::path base = DictionaryBackups::directoryURL() / "ja-20260312-064501-250";
    placeFile(base.string() + ".json", bytes);
    placeFile(base.string() + ".tsv", bytes);
    const std::vector<DictionaryBackups::Backup> listed = DictionaryBackups::list("ja");
    const DictionaryDocument document = DictionaryDocument::parseSections(bytes).document;
    std::vector<DictionaryReview::Choice> choices;
    for (const DictionaryReview::Finding& finding : DictionaryReview::findings(document, {"。"})) choices.push_back({finding, 0});
    (void)DictionaryReview::applyMarking(choices, document);
    return listed.size() == 1 && DictionaryBackups::decodeNote(bytes).has_value();
}

// A sticky-note file as the board reads it at launch: its notes kept to the limit, filed in the
// trash and placed on two displays. Taken when it holds a note.
bool stickyNotes(std::string_view bytes) {
    const std::vector<StickyNote> notes = StickyNoteStore::load(placeFile(standIn().folder / "sticky-notes.json", bytes)).notes;
    const StickyNoteStore::Limited limited = StickyNoteStore::enforcingLimit(notes, 20);
    (void)StickyNoteStore::addingToTrash(limited.dropped, notes, StickyNoteStore::trashCapacity);
    const std::vector<StickyNotePlacement::Display> displays = {{"Desk@1920x1080", {0, 0, 1920, 1050}, true},
                                                                {"Side@800x600", {1920, 0, 800, 600}, false}};
    (void)StickyNotePlacement::restore(limited.kept, displays, [](const auto&) { return 500.0; }, {240, 100});
    return !notes.empty();
}

// A request head on the sign-in's loopback listener, answered as the listener answers it; taken
// when it is the callback of the sign-in with a code.
bool loopbackHead(std::string_view bytes) {
    bool code = false;
    auto handler = [&code](const std::string& target) {
        const auto outcome = BrindlexOAuth::parseCallback(target, "S", "https://brindlex.example.com");
        code = outcome.kind == BrindlexOAuth::CallbackOutcome::Kind::code;
        using Answer = BrindlexLoopbackListener::Answer;
        return code ? Answer{Answer::Kind::page, true} : Answer{};
    };
    (void)BrindlexLoopbackListener::respond(std::string(bytes), handler, std::nullopt);
    return code;
}

// The peer's output after the sender's header: its decision line and, when it takes the content,
// its outcome line, each read byte by byte as the sender reads them.
bool remotePasteReplies(std::string_view bytes) {
    size_t at = 0;
    auto next = [&]() -> std::optional<unsigned char> {
        if (at == bytes.size()) return std::nullopt;
        return static_cast<unsigned char>(bytes[at++]);
    };
    using Kind = RemotePasteWire::Decision::Kind;
    RemotePasteWire::Decision decision = RemotePasteWire::parseDecision(RemotePasteWire::replyLine(next));
    if (decision.kind != Kind::need && decision.kind != Kind::have) return false;
    RemotePasteWire::Outcome outcome = RemotePasteWire::parseOutcome(RemotePasteWire::replyLine(next));
    return outcome.kind != RemotePasteWire::Outcome::Kind::unknown;
}

// A connection to the running API socket whose bytes arrive in pieces: the first byte sets the
// size of the pieces, and each piece is read by the server before the next is sent, so that heads,
// bodies and pipelined requests are split across reads. True when some answer was a success.
bool apiConnection(std::string_view bytes) {
    static const bool started = [] {
        standIn().server->start();
        return standIn().server->isListening();
    }();
    if (!started) std::abort();
    const size_t piece = bytes.empty() ? 1 : 1 + size_t(static_cast<unsigned char>(bytes[0]) % 97);
    if (!bytes.empty()) bytes.remove_prefix(1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = makeSockaddrUn((standIn().folder / "api.sock").string());
    if (fd < 0 || !address || ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) std::abort();
    timeval patience{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    std::string answers;
    std::thread reader([&] {
        char chunk[65536];
        for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answers.append(chunk, size_t(n));
    });
    for (size_t at = 0; at < bytes.size(); at += piece) {
        std::string_view part = bytes.substr(at, piece);
        if (::send(fd, part.data(), part.size(), MSG_NOSIGNAL) != ssize_t(part.size())) break;
        // Until the server has read the piece (bounded): its next read gets the next piece alone.
        for (int unread = 1, tries = 0; unread > 0 && tries < 1000 && ::ioctl(fd, SIOCOUTQ, &unread) == 0; ++tries)
            std::this_thread::yield();
    }
    ::shutdown(fd, SHUT_WR);
    reader.join();
    ::close(fd);
    return answers.find("HTTP/1.1 200 ") != std::string::npos;
}

// The bus gives a text and a selection in characters: the first eight bytes are the selection's
// start and end, the rest the text. The selected text is never asked for beyond the cap.
bool atspiSelection(std::string_view bytes) {
    if (bytes.size() < 8) return false;
    int32_t start = 0, end = 0;
    std::memcpy(&start, bytes.data(), 4);
    std::memcpy(&end, bytes.data() + 4, 4);
    const std::string value(bytes.substr(8));
    AccessibleText text = AccessibleTextOffsets::withSelection(value, start, end, [&](int64_t from, int64_t to) {
        if (to - from > AccessibleTextOffsets::maxCharacters) std::abort();
        size_t begin = AccessibleTextOffsets::byteOffset(value, from), stop = AccessibleTextOffsets::byteOffset(value, to);
        return std::optional<std::string>(value.substr(begin, stop - begin));
    });
    if (text.selectionLocation) (void)AccessibleTextOffsets::characterOffset(value, *text.selectionLocation);
    return text.selected.has_value();
}

// whisper-cli's transcript as the transcriber reads it from its file and cleans it.
bool transcriptFile(std::string_view bytes) {
    auto raw = Transcriber::readTranscript(placeFile(standIn().folder / "tr-fuzz.txt", bytes), Transcriber::transcriptLimit);
    if (!raw) return false;
    std::string text = WrappingQuote::stripped(RepetitionLoop::guarded(Transcriber::clean(*raw), 5.0));
    return !text.empty() && !PreviewTranscriber::isKnownHallucination(text);
}

// Texts copied from other programs, NUL between them, as Quick Register reads them: indexed under
// their readings, then each cut into the words a user picks, a word found again by its text, grown
// both ways and stepped from, and the first words' candidates looked up in the index. Taken when
// the index holds a word.
bool copiedTexts(std::string_view bytes) {
    static const std::unique_ptr<Readings> readings = makeMecabReadings();
    std::vector<std::string> texts;
    for (size_t start = 0; start <= bytes.size();) {
        const size_t end = std::min(bytes.find('\0', start), bytes.size());
        texts.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    const QuickRegister::CopyIndex index = QuickRegister::copyIndex(texts, *readings);
    const QuickRegister::ReadingFunction reading = QuickRegister::readingWith(*readings);
    size_t looked = 0;
    for (const std::string& text : texts) {
        const std::vector<QuickRegister::Segment> segments = QuickRegister::segments(text);
        for (size_t i = 0; i < segments.size(); ++i) {
            if (!segments[i].isWord) continue;
            QuickRegister::Span span = QuickRegister::span(segments[i].text, segments).value_or(QuickRegister::Span{i, i});
            span = QuickRegister::extend(QuickRegister::extend(span, 1, segments), -1, segments);
            (void)QuickRegister::covered(segments[i].range, segments);
            (void)QuickRegister::neighbour(int64_t(i), 1, segments);
            if (looked++ < 20)
                (void)QuickRegister::candidates(QuickRegister::text(span, segments), std::nullopt, {}, index, reading);
        }
    }
    return !index.empty();
}

// An image another program copied: the first byte picks the MIME type it is offered under, the
// rest is its data. It is taken as the history takes it (the representations read, the row made,
// its blob folder and thumbnail written) and handed on to text recognition. Taken when it decoded.
bool clipboardImage(std::string_view bytes) {
    static const char* const offeredAs[] = {"image/png", "image/jpeg", "image/jpg", "image/tiff", "image/heic", "image/heif"};
    static CheckingRecognizer recognizer;
    static OCR ocr(recognizer);
    const char* type = offeredAs[bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % std::size(offeredAs)];
    if (!bytes.empty()) bytes.remove_prefix(1);
    Pasteboard& pasteboard = clipboard();
    pasteboard.write({PasteboardItem{{{type, std::string(bytes)}}}});
    (void)pasteboard.types();
    const std::vector<ImageCapture::Representation> representations = ImageCapture::readRepresentations(pasteboard);
    const std::optional<ClipEntry> row = ImageCapture::makeEntry(representations, fixedClock());
    if (!row) return false;
    const fs::path blobs = standIn().folder / "blobs";
    const std::string shortId = ContentID::shortId(row->cid);
    const auto size = ImageCapture::materialize(representations, shortId, blobs);
    ocr.recognize(row->cid, [&representations] { return ImageCapture::decodeImage(representations); },
                  [](const std::string&) {});
    ocr.waitUntilIdle();
    std::error_code ignored;
    fs::remove_all(blobs / shortId, ignored);
    return size.has_value();
}

// A text/uri-list another program copied, read for the file paths it names. The history would hash
// those files; the fuzzer stops at their paths, so that it never reads the machine's own files.
// Each path must come back from its own file URL unchanged. Taken when it named a local file.
bool clipboardURIList(std::string_view bytes) {
    Pasteboard& pasteboard = clipboard();
    pasteboard.write({PasteboardItem{{{"text/uri-list", std::string(bytes)}}}});
    (void)pasteboard.types();
    (void)pasteboard.items();
    const std::vector<std::string> paths = pasteboard.filePaths();
    for (const std::string& path : paths)
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos ||
            filePathOfURL(fileURLOfPath(path)) != path)
            std::abort();
    return !paths.empty();
}

// translate-prompt.txt and prompt.txt of the dictation folder, read as a dictation reads them when
// it hands its work on; the formatting prompt then made into what each backend is sent in either
// language, and named as a preset for the service's job. Taken when both files were read.
bool promptFiles(std::string_view bytes) {
    constexpr int64_t promptCap = 1024 * 1024;  // the dictation's own cap for a prompt file
    ::setenv("VARNOLI_CONFIG_DIR", (standIn().folder / "dictation").c_str(), 1);
    bool read = true;
    std::string prompt;
    for (const char* name : {"translate-prompt.txt", "prompt.txt"}) {
        BoundedFile::Contents contents = BoundedFile::read(placeFile(Paths::dictationDir() / name, bytes), promptCap);
        read = read && contents.ok();
        prompt = contents.ok() ? std::move(contents.bytes) : std::string();
    }
    for (const std::string language : {"ja", "en"}) {
        (void)FinalParticleKeep::applies(prompt, language);
        for (const std::string backend : {"apple", "openai"}) {
            Config config;
            config.spokenLanguage = language;
            config.formatBackend = backend;
            config.formatFixMisreadings = config.spokenPunctuation = backend == "openai";
            (void)Formatter::usesSafeEditsOnly(prompt, config, language, false);
            const std::string body = Formatter::bodyToSend(prompt, config, language);
            (void)Formatter::requestPrompt(body, Formatter::standardPrompt(language), "prompt.txt", config, language);
            (void)FormatPrewarm::firstRequestPrompt(prompt, config);
        }
    }
    ServerRoutingPlan plan;
    plan.spokenLanguage = ServerLanguage::ja;
    (void)ServerDictationRun().makeJob(Config(), plan, prompt);
    return read;
}

// The service's answer to GET /v1/me, fetched through the service's own transport as the sign-in
// fetches it; the names it gives are kept in the session's keyring item, which must read back the
// same. Taken when the answer named the member.
bool brindlexProfile(std::string_view bytes) {
    static const auto signer = [] {
        auto key = P256Key::generate();
        if (!std::holds_alternative<P256Key>(key)) std::abort();
        return std::make_shared<DPoPProofSigner>(std::make_shared<SoftwareDPoPKey>(std::get<P256Key>(key)));
    }();
    BrindlexHTTP http(signer);
    http.transfer = [body = std::string(bytes)](const https::Request&) {
        https::Response response;
        response.status = 200;
        response.headers = {{"content-type", "application/json"}};
        response.body = body;
        return response;
    };
    const std::string origin = "https://brindlex.example.com";
    const auto profile = BrindlexSession::fetchProfile(origin, "fuzz-access-token", http);
    if (!profile) return false;
    const BrindlexSession::Stored session{origin, origin, origin + "/oauth/authorize", origin + "/oauth/token",
                                          std::nullopt, "fuzz-refresh-token", profile->first, profile->second};
    if (BrindlexSession::Stored::decode(session.encoded()) != session) std::abort();
    return true;
}

// The account's key as the keyring gives it back (its PKCS#8 text), loaded as the service's
// transport loads it, and asked for a proof. Taken when the key signed.
bool dpopKey(std::string_view bytes) {
    if (Keychain::save(std::string(bytes), KeychainDPoPKey::tag, "key")) return false;
    auto loaded = KeychainDPoPKey::loadOrCreate();
    auto* key = std::get_if<std::shared_ptr<KeychainDPoPKey>>(&loaded);
    if (!key) return false;
    DPoPProofSigner signer(*key);
    const auto proof = signer.proof("POST", "https://brindlex.example.com/v1/dictations", "fuzz-access-token", "fuzz-nonce",
                                    std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)), "fuzz-jti");
    return std::holds_alternative<std::string>(proof);
}

// peers.json in the data folder, loaded by the registry and asked for every label, then a peer
// recorded, which rewrites the file: unless a folder stands in its place, the record reads back.
// Taken when the file held a peer.
bool peersFile(std::string_view bytes) {
    const fs::path path = placeFile(freshFolder("peers") / "peers.json", bytes);
    bool held = false;
    {
        Peers peers(path);
        const std::map<std::string, Peers::Record> loaded = peers.reload();
        held = !loaded.empty();
        for (const auto& [owner, record] : loaded) (void)peers.label(owner);
        peers.record("fuzz-owner-0001", "  fuzz \t label  ", 1767225600000, false);
    }
    Peers again(path);
    if (bytes != folderMark && !again.reload().contains("fuzz-owner-0001")) std::abort();
    return held;
}

// pin-state.json in the data folder, loaded with the history, then a pin added, which stamps it
// with the next clock value and writes the file again. The clock only moves on (or stays at the
// largest value), also across a reopening. Taken when the file held a clock or a tombstone.
bool pinState(std::string_view bytes) {
    const fs::path data = freshFolder("pin-state");
    placeFile(data / "pin-state.json", bytes);
    int64_t written = 0;
    bool held = false;
    {
        const std::unique_ptr<History> history = historyIn(data, [] { return false; });
        const History::PinSyncState loaded = history->pinSyncState();
        held = loaded.clock != 0 || !loaded.tombstones.empty();
        (void)history->addPinnedText("fuzz pin", std::nullopt);
        written = history->pinSyncState().clock;
        if (written <= loaded.clock && loaded.clock != std::numeric_limits<int64_t>::max()) std::abort();
    }
    if (historyIn(data, [] { return false; })->pinSyncState().clock < written) std::abort();
    return held;
}

// A sync space whose space.json and one other device's file both hold the input, and one pass of
// this machine (one pin of its own) over it: the files read, merged, the history changed and this
// machine's file written. That file must read back whatever the other one held. Taken when a pin
// of the other device came into the history.
bool pinSyncSpace(std::string_view bytes) {
    const fs::path root = freshFolder("pin-sync");
    const fs::path space = root / "space";
    placeFile(space / PinSyncSpace::spaceFileName, bytes);
    placeFile(space / PinSyncSpace::devicesFolderName / "other.json", bytes);
    MemoryPreferencesStore preferences;
    PinSyncSettings settings(preferences, "fuzz-machine");
    settings.setFolderPath(space.string());
    const std::unique_ptr<History> history = historyIn(root / "data", [&settings] { return settings.folderPath().has_value(); });
    (void)history->addPinnedText("fuzz pin", std::nullopt);
    FakeFileWatchers watchers;
    PinSync::Options options;
    options.mainQueue = &standIn().mainQueue;
    options.settings = &settings;
    options.historyBlobsDir = root / "data" / "blobs";
    options.watchFolder = watchers.factory();
    options.after = [](PinSync::Delay, std::function<void()>) {};  // one pass, asked for below
    options.clock = &fixedClock();
    options.hostName = [] { return std::string("fuzz-host"); };
    {
        PinSync engine(*history, options);
        engine.passNow();
    }
    const fs::path own = space / PinSyncSpace::devicesFolderName / PinSyncSpace::deviceFileName(settings.deviceId());
    const auto ownBytes = PinSync::readSpaceFile(own, PinSync::maxDeviceFileBytes);
    if (!ownBytes || !PinSyncDeviceFile::decode(*ownBytes)) std::abort();
    return history->pinned().size() > 1;
}

// The setup assistant's resume marker as the preferences file holds it, read at launch: the step
// to reopen, or a stale marker removed, which must then be gone. The file is removed afterwards, so
// that nothing of it reaches another entry's settings. Taken when a step is reopened.
bool setupResume(std::string_view bytes) {
    const fs::path file = placeFile(varnoli::preferencesFile(applicationPreferencesDomain), bytes);
    const std::optional<SetupStepID> step = SetupResume::stepToResume(fixedClock().now(), [] {
        return SetupFacts::probe(Config::current(), {true, false});
    });
    if (!step && SetupResume::marker()) std::abort();
    std::error_code ignored;
    fs::remove_all(file, ignored);
    return step.has_value();
}

// A desktop entry, as an application entry of the data folder (also in a subfolder) that names and
// finds applications, and as the autostart entry that says whether the program starts at login.
// Only the stand-in's folders are searched, never the system's. Taken when it is an application.
bool desktopEntry(std::string_view bytes) {
    static const bool folders = [] {
        ::setenv("XDG_DATA_HOME", (standIn().folder / "share").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (standIn().folder / "no-system-entries").c_str(), 1);
        return true;
    }();
    (void)folders;
    const fs::path applications = standIn().folder / "share" / "applications";
    placeFile(applications / "fuzz.desktop", bytes);
    placeFile(applications / "kde4" / "fuzz.desktop", bytes);
    placeFile(LoginItem::autostartFile(), bytes);
    const auto entries = desktop_entries::applicationEntries(desktop_entries::applicationFolders());
    (void)desktop_entries::entryForWindowClass(entries, "fuzz", "Fuzz");
    (void)RunningApplications::withDesktopIds({"fuzz", "kde4-fuzz"});
    (void)RunningApplications::hasHandlerForScheme("tarnavelle");
    (void)LoginItem::isEnabled();
    return desktop_entries::entryWithId(entries, "fuzz").has_value();
}

}  // namespace varnoli::Fuzz
