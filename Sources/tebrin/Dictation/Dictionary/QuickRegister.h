#pragma once
#include <deque>
#include <optional>
#include <string>

namespace varnoli::QuickRegister {

// A recent dictation that the add-word panel can offer as the word to register.
struct Record {
    std::string final;     // the transcript, untrimmed
    std::string replaced;  // the recognised text before formatting
    std::string language;  // the primary subtag of the spoken language
    double date = 0;       // seconds since 1970
    bool operator==(const Record&) const = default;
};

// The newest dictations, newest first, one per trimmed text.
struct Records {
    static constexpr size_t limit = 10;
    std::deque<Record> items;
    // Ignores a record whose trimmed text is empty; a record with the same trimmed text moves up.
    void note(Record record);
};

// The panel that was closed without registering, kept until the next dictation.
struct ParkedSlot {
    std::optional<Record> record;
    void empty() { record.reset(); }
};

}  // namespace varnoli::QuickRegister
