/*
 * Turns requests and replies into JSON and back, and carries them over a socket as length-prefixed
 * frames. A sender encodes and then calls writeFrame; a receiver calls readFrame, which strips the
 * length, and hands the body to the matching decoder. The functions share no state, so the field
 * names written by an encoder must stay the ones its decoder looks up.
 */
#include "tebrin/Dictation/Recognition/WhisperHelperWire.h"

#include "Platform/BoundedJson.h"
#include "tebrin/Foundations/SocketIO.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace varnoli::WhisperHelperWire {

using nlohmann::json;

namespace {

constexpr int maxHelperThreads = 1024;

std::optional<json> wireObject(std::string_view body) {
    json value = BoundedJson::parse(body);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

// The field when it is there with the type; `present` is false when the field is there with
// another type.
template <typename T>
std::optional<T> wireField(const json& value, const char* name, bool& valid) {
    auto it = value.find(name);
    // Absent and null both leave `valid` alone, so the caller's default applies.
    if (it == value.end() || it->is_null()) return std::nullopt;
    if constexpr (std::is_same_v<T, std::string>) {
        if (it->is_string()) return it->get<std::string>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (it->is_number()) return it->get<double>();
    } else {
        // The range is checked before narrowing to int: 1000000 passes, while -1, 1000001 and 2.0
        // (not an integer in JSON terms) clear `valid`.
        if (it->is_number_integer() && it->get<int64_t>() >= 0 && it->get<int64_t>() <= 1'000'000) return int(it->get<int64_t>());
    }
    // Only ever cleared here, so one flag can go through a whole row of lookups and be tested once
    // at the end.
    valid = false;
    return std::nullopt;
}

uint32_t frameLength(std::string_view bytes) {
    uint32_t n = 0;
    // The cast to unsigned keeps a byte of 0x80 or more from being sign-extended over the higher
    // ones. Bytes 0, 1, 0, 2 give 65538. The caller ensures that four bytes are there.
    for (int i = 0; i < 4; ++i) n = (n << 8) | uint8_t(bytes[size_t(i)]);
    return n;
}

}  // namespace

std::string encode(const Request& r) {
    json value = {{"operation", r.operation}, {"model", r.model}, {"wav", r.wav}, {"language", r.language},
                  {"prompt", r.prompt}, {"threads", r.threads}};
    // Unset options are left out, so the decoder gives none again rather than an empty string or
    // 0.
    if (r.vadModel) value["vad_model"] = *r.vadModel;
    if (r.vadSpeechPadMs) value["vad_speech_pad_ms"] = *r.vadSpeechPadMs;
    if (r.audioContext) value["audio_ctx"] = *r.audioContext;
    // Text that is not valid UTF-8 gets replacement characters; the default handler would throw.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string encode(const Reply& r) {
    // Indexed by Reply::Kind, so the order must follow that enum.
    static const char* const kinds[] = {"done", "failed", "declined"};
    json value = {{"kind", kinds[int(r.kind)]}, {"text", r.text}, {"reason", r.reason}, {"status", r.status},
                  {"load_seconds", r.loadSeconds}};
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<Request> decodeRequest(std::string_view body) {
    auto value = wireObject(body);
    if (!value) return std::nullopt;
    bool valid = true;
    Request r;
    r.operation = wireField<std::string>(*value, "operation", valid).value_or("");
    r.model = wireField<std::string>(*value, "model", valid).value_or("");
    r.wav = wireField<std::string>(*value, "wav", valid).value_or("");
    r.language = wireField<std::string>(*value, "language", valid).value_or("");
    r.prompt = wireField<std::string>(*value, "prompt", valid).value_or("");
    r.vadModel = wireField<std::string>(*value, "vad_model", valid);
    r.vadSpeechPadMs = wireField<int>(*value, "vad_speech_pad_ms", valid);
    r.threads = wireField<int>(*value, "threads", valid).value_or(1);
    r.audioContext = wireField<int>(*value, "audio_ctx", valid);
    // A load needs no audio; a transcription without a path is refused.
    const bool known = r.operation == "load" || (r.operation == "transcribe" && !r.wav.empty());
    if (!valid || !known || r.model.empty() || r.threads < 1 || r.threads > maxHelperThreads) return std::nullopt;
    return r;
}

std::optional<Reply> decodeReply(std::string_view body) {
    auto value = wireObject(body);
    if (!value) return std::nullopt;
    bool valid = true;
    Reply r;
    const std::string kind = wireField<std::string>(*value, "kind", valid).value_or("");
    r.text = wireField<std::string>(*value, "text", valid).value_or("");
    r.reason = wireField<std::string>(*value, "reason", valid).value_or("");
    // A negative status makes the whole reply invalid, as wireField takes integers from 0 up.
    r.status = wireField<int>(*value, "status", valid).value_or(0);
    r.loadSeconds = wireField<double>(*value, "load_seconds", valid).value_or(0);
    if (kind == "done") r.kind = Reply::Kind::done;
    else if (kind == "failed") r.kind = Reply::Kind::failed;
    else if (kind == "declined") r.kind = Reply::Kind::declined;
    else valid = false;
    if (!valid) return std::nullopt;
    return r;
}

std::string frame(std::string_view body) {
    // Keeps only 32 bits of the size, so the caller must rule out longer bodies, as writeFrame
    // does. A size of 258 becomes the bytes 0, 0, 1, 2.
    const auto n = uint32_t(body.size());
    std::string bytes = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    bytes.append(body);
    return bytes;
}

std::optional<std::string> unframe(std::string_view bytes, size_t limit) {
    if (bytes.size() < 4) return std::nullopt;
    const uint32_t n = frameLength(bytes);
    // The subtraction cannot wrap, since at least four bytes are present.
    if (n > limit || bytes.size() - 4 != n) return std::nullopt;
    return std::string(bytes.substr(4));
}

ReadStatus readFrame(int fd, size_t limit, std::chrono::steady_clock::time_point deadline, std::string& body) {
    std::string bytes;
    // First the length alone, then grown once by the body: for a length of 10 it becomes 14.
    size_t wanted = 4;
    char buffer[65536];
    while (bytes.size() < wanted) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{fd, POLLIN, 0};
        // A negative timeout would make poll wait without end, so a passed deadline becomes 0.
        // Longer waits are cut into slices of a minute at most.
        const int ready = ::poll(&waiting, 1, int(std::clamp<int64_t>(left.count(), 0, 60'000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return ReadStatus::closed;
        if (ready == 0) {
            // A wait can also end because its slice ran out or milliseconds were rounded down, so
            // the clock decides.
            if (std::chrono::steady_clock::now() >= deadline) return ReadStatus::timedOut;
            continue;
        }
        // Asks for no more than is still wanted, so bytes after the frame stay in the socket.
        // MSG_DONTWAIT keeps a false readiness from blocking past the deadline.
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, wanted - bytes.size()), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return ReadStatus::closed;
        bytes.append(buffer, size_t(n));
        if (wanted == 4 && bytes.size() == 4) {
            const uint32_t length = frameLength(bytes);
            // Checked before any of the body is read, so an announced length cannot make the
            // buffer outgrow the limit.
            if (length > limit) return ReadStatus::tooLong;
            wanted += length;
        }
    }
    // Assigned only on success; the other outcomes leave the caller's string as it was. A length
    // of 0 gives an empty body.
    body = bytes.substr(4);
    return ReadStatus::read;
}

bool writeFrame(int fd, std::string_view body) { return body.size() <= UINT32_MAX && SocketIO::writeAll(fd, frame(body)); }

}  // namespace varnoli::WhisperHelperWire
