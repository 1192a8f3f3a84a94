/*
 * Reads, writes and judges the small JSON record of the last update check. load() answers a
 * default state when the file is unreadable, malformed or of another schema, and otherwise
 * replaces or drops single bad fields. save() reports a failure through UpdateLog and does not
 * tell its caller. Times are wall-clock milliseconds, so that a stored one keeps its meaning in a
 * later run.
 */
#include "AppUpdateKit/UpdateState.h"

#include "AppUpdateKit/UpdateLog.h"
#include "Platform/BoundedFile.h"
#include "Platform/BoundedJson.h"
#include "TebrinAPI/Foundations/PlistValue.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <sys/stat.h>

namespace varnoli {
namespace fs = std::filesystem;

namespace {
// The state file is a few dozen bytes; anything far larger is not ours.
constexpr int64_t maxFileBytes = 64 * 1024;

std::optional<int64_t> whole(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? std::nullopt : PlistValue::integerNumber(*it);
}
}  // namespace

UpdateState UpdateState::load(const fs::path& file) {
    BoundedFile::Contents contents = BoundedFile::read(file, maxFileBytes);
    if (!contents.ok()) return {};
    nlohmann::json object = BoundedJson::parse(contents.bytes);
    if (object.is_discarded() || !object.is_object()) return {};
    // A file without a schema yields none, which differs from currentSchema and is refused as
    // well.
    if (whole(object, "schema") != currentSchema) return {};
    UpdateState state;
    if (auto last = whole(object, "lastCheckMs"); last && *last > 0) {
        state.lastCheckMs = *last;
    } else {
        // A lastCheckMs that is missing, zero or negative falls back to lastCheckTsms; a negative
        // value there becomes 0, which isDue() takes as never checked.
        state.lastCheckMs = std::max<int64_t>(0, whole(object, "lastCheckTsms").value_or(0));
    }
    if (auto it = object.find("etag"); it != object.end() && it->is_string()) state.etag = it->get<std::string>();
    state.dismissedBuild = std::max<int64_t>(0, whole(object, "dismissedBuild").value_or(0));
    if (auto it = object.find("lastFailure"); it != object.end() && it->is_string()) {
        const std::string why = it->get<std::string>();
        const int64_t when = whole(object, "lastFailedCheckMs").value_or(0);
        // Time and reason are taken together or not at all; an unknown reason drops both.
        if (when > 0 && (why == "network" || why == "answer" || why == "feed")) {
            state.lastFailedCheckMs = when;
            state.lastFailure = why;
        }
    }
    return state;
}

void UpdateState::save(const fs::path& file, std::optional<unsigned> mode) const {
    std::string bytes;
    try {
        // nlohmann's object keeps its keys sorted, which is the order the file is written in.
        nlohmann::json object = {{"schema", currentSchema},
                                 {"lastCheckMs", lastCheckMs},
                                 {"etag", etag},
                                 {"dismissedBuild", dismissedBuild}};
        if (lastFailedCheckMs > 0) {
            object["lastFailedCheckMs"] = lastFailedCheckMs;
            object["lastFailure"] = lastFailure;
        }
        // dump() throws on text that is not valid UTF-8, which an etag could hold; the file on
        // disk then stays as it was.
        bytes = object.dump(2) + "\n";
    } catch (const std::exception&) {
        UpdateLog::reportError("update-state: encode failed");
        return;
    }
    // Written owner-only from its first byte, atomically, so a reader sees the old or the new file.
    try {
        PrivateFiles::createDirectory(file.parent_path());
        PrivateFiles::write(bytes, file, PrivateFiles::WriteOptions::atomic);
    } catch (const std::exception& error) {
        UpdateLog::reportError("update-state: write to " + file.string() + " failed: " + error.what());
        return;
    }
    // Comes last because the write makes the file owner-only: a wider mode such as 0644 applies
    // only once the content is complete.
    if (mode) ::chmod(file.c_str(), *mode);
}

bool UpdateState::isDue(double intervalSeconds, int64_t now) const {
    if (lastCheckMs < 1) return true;
    // The clock was set back; waiting for it to catch up could put the check off for long.
    if (now < lastCheckMs) return true;
    // An interval of 1.5 seconds becomes 1500 ms, and a check exactly that old is due.
    return now - lastCheckMs >= static_cast<int64_t>(intervalSeconds * 1000);
}

int64_t UpdateState::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace varnoli
