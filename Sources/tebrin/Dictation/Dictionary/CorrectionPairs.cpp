/*
 * Counts which corrections were seen, per word pair and language, and keeps the counts in a JSON
 * file. CorrectionPairs holds the rules as a plain value; CorrectionPairStore loads it on first
 * use, applies each change to a copy, and queues a write of the whole list if the copy differs.
 * Memory is updated before the file, and a file that could not be read is moved aside before
 * anything is written in its place.
 */
#include "tebrin/Dictation/Dictionary/CorrectionPairs.h"

#include "Platform/BoundedFile.h"
#include "Platform/BoundedJson.h"
#include "Platform/SerialQueue.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "tebrin/Foundations/Logger.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

namespace varnoli {
namespace fs = std::filesystem;
namespace {

// A pairs file holds at most a few hundred records: anything much larger is not one.
constexpr int64_t maxPairsFileBytes = 4 * 1024 * 1024;

// Rounding down drops the fraction of a second, also for times before 1970. Both 0 and 0.9 become
// "1970-01-01T00:00:00Z", so a time read back from the file can be slightly earlier than the one
// noted. That form has 20 characters and fits the buffer with its closing null.
std::string utcStamp(double seconds, const char* format) {
    std::time_t whole = std::time_t(std::floor(seconds));
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[32] = {};
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

std::string isoDate(double seconds) { return utcStamp(seconds, "%Y-%m-%dT%H:%M:%SZ"); }

// An internet date-time in UTC with whole seconds, as the file writes it.
std::optional<double> parsedDate(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    std::tm parts{};
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    // The whole string must have been used up; a date with anything after the "Z" is refused.
    if (!end || *end != '\0') return std::nullopt;
    // timegm reads the fields as UTC, the counterpart of gmtime_r above. mktime would shift each
    // date by the local offset.
    return double(timegm(&parts));
}

// A null language matches every language. The pair is built with the correct spelling first, the
// reverse of the field order in Record.
bool matches(const CorrectionPairs::Record& record, const std::string& key, const std::string* language) {
    return (!language || record.language == *language) &&
           VoiceEditDictionary::key({record.correct, record.misheard}) == key;
}

std::optional<CorrectionPairs::Record> decodedRecord(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    // The presence of a key is tested before it is read, because operator[] on a const JSON object
    // must not be given a missing key.
    for (const char* name : {"misheard", "correct", "language"})
        if (!object.contains(name) || !object[name].is_string()) return std::nullopt;
    if (!object.contains("count") || !object["count"].is_number_integer()) return std::nullopt;
    CorrectionPairs::Record record;
    record.misheard = object["misheard"].get<std::string>();
    record.correct = object["correct"].get<std::string>();
    record.language = object["language"].get<std::string>();
    record.count = object["count"].get<int64_t>();
    // Both dates are required: a missing one ends up as none, just like one that does not parse.
    std::optional<double> first = object.contains("firstSeen") ? parsedDate(object["firstSeen"]) : std::nullopt;
    std::optional<double> last = object.contains("lastSeen") ? parsedDate(object["lastSeen"]) : std::nullopt;
    if (!first || !last) return std::nullopt;
    record.firstSeen = *first;
    record.lastSeen = *last;
    if (object.contains("laterUntil")) {
        record.laterUntil = parsedDate(object["laterUntil"]);
        // This date may be absent, but if the key is there it must hold a readable date; null is
        // refused too.
        if (!record.laterUntil) return std::nullopt;
    }
    return record;
}

}  // namespace

// The pointer leads into records, so it is good only until the list is next changed, sorted or
// pruned.
const CorrectionPairs::Record* CorrectionPairs::find(const Pair& pair, const std::string& language) const {
    const std::string key = VoiceEditDictionary::key(pair);
    for (const Record& record : records)
        if (matches(record, key, &language)) return &record;
    return nullptr;
}

void CorrectionPairs::note(const Pair& pair, const std::string& language, double now) {
    // Casting const away is allowed because this method is itself non-const, so the record found
    // is not a const object.
    if (Record* found = const_cast<Record*>(find(pair, language))) {
        found->count += 1;
        found->lastSeen = now;
        // The record takes over the latest misheard spelling but keeps its first correct spelling,
        // its firstSeen and any laterUntil.
        found->misheard = pair.misheard;
    } else {
        records.push_back({pair.misheard, pair.correct, language, 1, now, now, std::nullopt});
    }
    // Pruning comes last, since it may move or remove the record that found points to.
    prune(now);
}

void CorrectionPairs::prune(double now) {
    const double cutOff = now - keptSeconds;
    // A record seen exactly 90 days ago is still kept; only older ones go.
    std::erase_if(records, [cutOff](const Record& record) { return record.lastSeen < cutOff; });
    if (records.size() <= maxRecords) return;
    // Sorting happens only above the limit, so a shorter list keeps its order. The newest come
    // first and resize cuts off the tail; among equal times the earlier entry in the list wins.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.lastSeen > b.lastSeen; });
    records.resize(maxRecords);
}

void CorrectionPairs::putOff(const Pair& pair, const std::string& language, double now) {
    Record* found = const_cast<Record*>(find(pair, language));
    if (!found) return;
    // The same clock time a week later in the user's time zone (a daylight-saving change moves it
    // by an hour against seven times 24 hours).
    std::time_t whole = std::time_t(std::floor(now));
    std::tm parts{};
    localtime_r(&whole, &parts);
    // The day may run past the end of the month, and mktime carries it over: 28 January becomes
    // day 35, which is 4 February. With tm_isdst at -1, mktime works out for itself whether summer
    // time applies on that day.
    parts.tm_mday += putOffDays;
    parts.tm_isdst = -1;
    const std::time_t later = std::mktime(&parts);
    // If the date cannot be worked out, an earlier laterUntil is cleared as well, not kept.
    found->laterUntil = later == std::time_t(-1) ? std::nullopt : std::optional<double>(double(later));
}

void CorrectionPairs::remove(const Pair& pair, const std::optional<std::string>& language) {
    const std::string key = VoiceEditDictionary::key(pair);
    std::erase_if(records, [&](const Record& record) { return matches(record, key, language ? &*language : nullptr); });
}

std::string CorrectionPairs::encoded() const {
    nlohmann::json list = nlohmann::json::array();
    for (const Record& record : records) {
        nlohmann::json object = {{"misheard", record.misheard}, {"correct", record.correct},
                                 {"language", record.language}, {"count", record.count},
                                 {"firstSeen", isoDate(record.firstSeen)}, {"lastSeen", isoDate(record.lastSeen)}};
        // The key is left out when there is no date, since decodedRecord would refuse a null and
        // with it the whole file.
        if (record.laterUntil) object["laterUntil"] = isoDate(*record.laterUntil);
        list.push_back(std::move(object));
    }
    // Invalid UTF-8 cannot come from a dictation, but must not stop the write either.
    return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<CorrectionPairs> CorrectionPairs::decoded(std::string_view text) {
    const nlohmann::json parsed = BoundedJson::parse(text);
    if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
    CorrectionPairs pairs;
    for (const nlohmann::json& object : parsed) {
        std::optional<Record> record = decodedRecord(object);
        // One bad record rejects the entire list. Skipping it would let the next write erase it
        // from the file; this way the store sets the file aside.
        if (!record) return std::nullopt;
        pairs.records.push_back(std::move(*record));
    }
    return pairs;
}

CorrectionPairStore::CorrectionPairStore(fs::path url)
    : url_(std::move(url)), queue_(std::make_unique<SerialQueue>("jp.varnoli.correction-pairs")) {}

// Defined here, where SerialQueue is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
CorrectionPairStore::~CorrectionPairStore() = default;

void CorrectionPairStore::load() {
    if (cached_) return;
    // Set before the file is touched, so that every way out leaves a value. The other methods
    // dereference cached_ without a check, and a failed load is not repeated.
    cached_ = CorrectionPairs{};
    BoundedFile::Contents contents = BoundedFile::read(url_, maxPairsFileBytes);
    // Only a missing file is an empty one: a file that cannot be opened (a pipe, a link, a mode that
    // shuts us out) holds the user's pairs as much as one that does not parse.
    if (contents.status == BoundedFile::Status::cannotOpen && (contents.error == ENOENT || contents.error == ENOTDIR)) return;
    if (std::optional<CorrectionPairs> read = contents.ok() ? CorrectionPairs::decoded(contents.bytes) : std::nullopt) {
        cached_ = std::move(*read);
        return;
    }
    appLog().log(LogLevel::warn, "correction pairs: could not read the file, starting empty");
    setAside_ = true;
}

// The file that did not read is kept beside the new one for the user to look at; while it cannot
// be moved away, nothing is written over it.
bool CorrectionPairStore::unreadFileMovedAside() {
    if (!setAside_) return true;
    std::error_code error;
    PrivateFiles::setAside(url_, double(std::time(nullptr)), error);
    // A file that has vanished in the meantime needs no moving, so that error counts as success.
    if (error && error != std::errc::no_such_file_or_directory) {
        appLog().log(LogLevel::warn, "correction pairs: " + url_.string() + " could not be set aside (" + error.message() +
                                         "); it is not written over");
        // The flag stays set, so the next change tries the move again. Until it succeeds, changes
        // live in memory only.
        return false;
    }
    setAside_ = false;
    return true;
}

void CorrectionPairStore::update(const std::function<void(CorrectionPairs&)>& change) {
    load();
    // The change works on a copy, which allows the comparison below: a change without effect, such
    // as removing an unknown pair, causes no write.
    CorrectionPairs changed = *cached_;
    change(changed);
    if (changed == *cached_) return;
    cached_ = changed;
    if (!unreadFileMovedAside()) return;
    // The text is encoded before it is queued and the block holds its own copies, so the queue
    // never touches cached_. Each write carries the whole list, so a later one makes up for one
    // that failed.
    queue_->async([url = url_, text = changed.encoded()] {
        try {
            PrivateFiles::ensureDirectory(url.parent_path());
            PrivateFiles::write(text, url);
        } catch (const std::exception& error) {
            appLog().log(LogLevel::warn, std::string("correction pairs: could not save: ") + error.what());
        }
    });
}

void CorrectionPairStore::note(const CorrectionPairs::Pair& pair, const std::string& language, double now) {
    update([&](CorrectionPairs& pairs) { pairs.note(pair, language, now); });
    // The record is looked up again and checked for null, because the prune inside note can drop
    // even the new pair, for instance when 200 others have a later lastSeen.
    const CorrectionPairs::Record* record = cached_->find(pair, language);
    appLog().log(LogLevel::info, "correction pairs: noted (" + std::to_string(record ? record->count : 0) + " times, " +
                                     std::to_string(cached_->records.size()) + " pairs kept)");
}

void CorrectionPairStore::remove(const CorrectionPairs::Pair& pair, const std::optional<std::string>& language) {
    // Loaded here already, because the count is taken before update would load the file.
    load();
    const size_t before = cached_->records.size();
    update([&](CorrectionPairs& pairs) { pairs.remove(pair, language); });
    if (cached_->records.size() != before) appLog().log(LogLevel::info, "correction pairs: registered, dropped");
}

void CorrectionPairStore::putOff(const CorrectionPairs::Pair& pair, const std::string& language, double now) {
    update([&](CorrectionPairs& pairs) { pairs.putOff(pair, language, now); });
    appLog().log(LogLevel::info, "correction pairs: put off for " + std::to_string(CorrectionPairs::putOffDays) + " days");
}

// The reference is to the live value, so its records change with the next note, remove or putOff.
const CorrectionPairs& CorrectionPairStore::pairs() {
    load();
    return *cached_;
}

void CorrectionPairStore::flush() {
    // The queue runs its blocks in order, so the empty one returns only after the writes queued
    // before it.
    queue_->sync([] {});
}

}  // namespace varnoli
