#include "tebrin/Dictation/Dictionary/QuickRegister.h"

#include <algorithm>

namespace varnoli::QuickRegister {
namespace {

std::string trimmed(const std::string& text) {
    static const char* blanks = " \t\r\n";
    size_t start = text.find_first_not_of(blanks);
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

}  // namespace

void Records::note(Record record) {
    const std::string key = trimmed(record.final);
    if (key.empty()) return;
    std::erase_if(items, [&](const Record& kept) { return trimmed(kept.final) == key; });
    items.push_front(std::move(record));
    if (items.size() > limit) items.resize(limit);
}

}  // namespace varnoli::QuickRegister
