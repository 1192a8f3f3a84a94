#pragma once
#include "tebrin/Dictation/Dictionary/VoiceEditDictionary.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

class SerialQueue;

// The corrections the user was seen making, counted per pair and language: note, prune, put off,
// remove. A plain value; times are seconds since 1970.
struct CorrectionPairs {
    struct Record {
        std::string misheard;  // as last seen
        std::string correct;
        std::string language;
        int64_t count = 0;
        double firstSeen = 0, lastSeen = 0;
        std::optional<double> laterUntil;
        bool operator==(const Record&) const = default;
    };
    using Pair = VoiceEditDictionary::Pair;

    static constexpr double keptSeconds = 7776000;  // 90 days
    static constexpr size_t maxRecords = 200;
    static constexpr int putOffDays = 7;

    std::vector<Record> records;
    bool operator==(const CorrectionPairs&) const = default;

    void note(const Pair& pair, const std::string& language, double now);
    void prune(double now);
    void putOff(const Pair& pair, const std::string& language, double now);
    // Every language when none is given.
    void remove(const Pair& pair, const std::optional<std::string>& language);
    // The record that matches the pair in the language (its key and the exact language).
    const Record* find(const Pair& pair, const std::string& language) const;

    // The file's form: a JSON array of objects with sorted keys, dates in ISO 8601 UTC.
    std::string encoded() const;
    // None when the text is not such an array (a record without "count", a date that does not read).
    static std::optional<CorrectionPairs> decoded(std::string_view text);
};

// The counted pairs in correction-pairs.json: read once at first use, then the copy in memory is
// the truth and every change is written on the store's own queue. Used from the main thread.
class CorrectionPairStore {
public:
    explicit CorrectionPairStore(std::filesystem::path url);
    ~CorrectionPairStore();

    void note(const CorrectionPairs::Pair& pair, const std::string& language, double now);
    void remove(const CorrectionPairs::Pair& pair, const std::optional<std::string>& language);
    void putOff(const CorrectionPairs::Pair& pair, const std::string& language, double now);
    const CorrectionPairs& pairs();
    // Waits for the writes queued so far (for tests and the quit).
    void flush();

private:
    void load();
    void update(const std::function<void(CorrectionPairs&)>& change);
    bool unreadFileMovedAside();  // whether the next write may go ahead

    std::filesystem::path url_;
    std::optional<CorrectionPairs> cached_;
    bool setAside_ = false;  // the file did not decode: moved aside before the next write
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace varnoli
