#include "Platform/Readings.h"

#include "Platform/linux/DynamicLibrary.h"

#include <mecab.h>
#include <unicode/utf8.h>

#include <mutex>
#include <string>
#include <vector>

namespace varnoli {
namespace {

// MeCab's library is opened by the first reading, not by every start of the program.
#define VARNOLI_MECAB_FUNCTIONS(X) \
    X(mecab_new2) \
    X(mecab_sparse_tonode2) \
    X(mecab_destroy)

struct MecabLibrary {
    VARNOLI_MECAB_FUNCTIONS(VARNOLI_DYNAMIC_MEMBER)
};

// Words are short: a longer text is not read at all.
constexpr size_t maxTextBytes = 4096;
// A whole text cut into words: callers cut long texts first; a longer one is not cut at all.
constexpr size_t maxMorphemeTextBytes = 64 * 1024;
constexpr const char* ipaDictionary = "/var/lib/mecab/dic/ipadic-utf8";
// The reading's column (読み, not the pronunciation after it) of the IPA dictionary's features,
// the surface form excluded.
constexpr size_t readingColumn = 7;

bool isKana(UChar32 c) {
    return (c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E || (c >= 0x30A1 && c <= 0x30FA) ||
           (c >= 0x30FC && c <= 0x30FE);
}

bool allKana(std::string_view text) {
    if (text.empty()) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (int32_t i = 0, length = int32_t(text.size()); i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !isKana(c)) return false;
    }
    return true;
}

std::optional<std::string> readingColumnOf(const char* feature) {
    if (!feature) return std::nullopt;
    std::string_view rest = feature;
    for (size_t column = 0; column < readingColumn; ++column) {
        size_t comma = rest.find(',');
        if (comma == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(comma + 1);
    }
    std::string_view value = rest.substr(0, rest.find(','));
    if (value.empty() || value == "*") return std::nullopt;
    return std::string(value);
}

class MecabReadings final : public Readings {
public:
    ~MecabReadings() override {
        if (tagger_) library_->mecab_destroy(tagger_);
    }

    std::optional<std::string> reading(std::string_view text) override {
        if (text.empty() || text.size() > maxTextBytes) return std::nullopt;
        std::lock_guard lock(mutex_);  // one tagger, used by one caller at a time
        if (!open()) return std::nullopt;
        const mecab_node_t* node = library_->mecab_sparse_tonode2(tagger_, text.data(), text.size());
        std::string joined;
        bool any = false;
        for (; node; node = node->next) {
            if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
            std::string_view surface(node->surface, node->length);
            std::optional<std::string> word = readingColumnOf(node->feature);
            if (!word && allKana(surface)) word = std::string(surface);
            if (!word) return std::nullopt;
            joined += *word;
            any = true;
        }
        if (!any) return std::nullopt;
        return joined;
    }

    std::vector<Morpheme> morphemes(std::string_view text) override {
        std::vector<Morpheme> words;
        if (text.empty() || text.size() > maxMorphemeTextBytes) return words;
        words.reserve(text.size() / 2);  // a word holds a character or more, of two bytes or more
        std::lock_guard lock(mutex_);
        if (!open()) return words;
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        const int32_t length = int32_t(text.size());
        int32_t byte = 0;
        int64_t unit = 0;  // the UTF-16 offset of `byte`
        auto advanceTo = [&](int32_t target) {
            while (byte < target) {
                UChar32 c = 0;
                U8_NEXT_OR_FFFD(bytes, byte, length, c);
                unit += U16_LENGTH(c);
            }
        };
        for (const mecab_node_t* node = library_->mecab_sparse_tonode2(tagger_, text.data(), text.size()); node;
             node = node->next) {
            if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE || node->length == 0) continue;
            const int32_t start = int32_t(node->surface - text.data());
            if (start < byte || start + int32_t(node->length) > length) continue;
            advanceTo(start);
            const int64_t location = unit;
            advanceTo(start + int32_t(node->length));
            std::string surface(node->surface, node->length);
            std::optional<std::string> word = readingColumnOf(node->feature);
            if (!word && allKana(surface)) word = surface;
            words.push_back({std::move(surface), location, unit - location, std::move(word)});
        }
        return words;
    }

private:
    bool open() {
        if (tried_) return tagger_ != nullptr;
        tried_ = true;
        static const auto opened =
            dynamic::openTable<MecabLibrary>("libmecab.so.2", VARNOLI_LOOK_UP_ALL(VARNOLI_MECAB_FUNCTIONS));
        if (!opened.table) return false;
        library_ = &*opened.table;
        // The IPA dictionary by name: the readings' column is its, and Debian may make another
        // installed dictionary (JUMAN's) the default.
        tagger_ = library_->mecab_new2(("-d " + std::string(ipaDictionary)).c_str());
        return tagger_ != nullptr;
    }

    std::mutex mutex_;
    bool tried_ = false;
    const MecabLibrary* library_ = nullptr;
    mecab_t* tagger_ = nullptr;
};

}  // namespace

std::unique_ptr<Readings> makeMecabReadings() { return std::make_unique<MecabReadings>(); }

}  // namespace varnoli
