/*
 * Looks up whole texts in a table and splits longer texts into words by greedy longest match
 * against the same table. The walk goes by UTF-8 bytes while the positions and lengths it reports
 * count UTF-16 units, so both are carried along together.
 */
#pragma once
#include "Platform/Readings.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// Readings from a table of whole texts; any other text has none.
class FakeReadings final : public Readings {
public:
    // The transparent std::less<> lets find() take a string_view without building a string first.
    std::map<std::string, std::string, std::less<>> table;
    FakeReadings() = default;
    explicit FakeReadings(std::map<std::string, std::string, std::less<>> entries) : table(std::move(entries)) {}
    std::optional<std::string> reading(std::string_view text) override {
        auto found = table.find(text);
        if (found == table.end()) return std::nullopt;
        return found->second;
    }
    // Longest table entries first, else one scalar at a time (kana reads as itself); blanks
    // belong to no word.
    std::vector<Morpheme> morphemes(std::string_view text) override {
        std::vector<Morpheme> words;
        int64_t unit = 0;
        for (size_t at = 0; at < text.size();) {
            size_t taken = 0;
            std::optional<std::string> read;
            // Every entry is tried at each position and a longer match replaces a shorter one.
            // With 東 and 東京 in the table, 東京都 gives 東京 at unit 0 with length 2, then 都 at unit 2
            // with length 1 and no reading. An empty key never matches, so the walk cannot stall.
            for (const auto& [word, reading] : table)
                if (word.size() > taken && text.substr(at).starts_with(word)) taken = word.size(), read = reading;
            if (taken == 0) {
                taken = scalarBytes(static_cast<unsigned char>(text[at]));
                std::string one(text.substr(at, taken));
                if (isKana(one)) read = one;
            }
            std::string surface(text.substr(at, taken));
            int64_t units = utf16Length(surface);
            // A space yields no word but still moves `unit` on, so later words keep their true
            // positions.
            if (surface != " ") words.push_back({surface, unit, units, read});
            unit += units;
            at += taken;
        }
        return words;
    }

private:
    static size_t scalarBytes(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }
    static int64_t utf16Length(const std::string& text) {
        int64_t units = 0;
        // A four-byte scalar lies outside the Basic Multilingual Plane and takes a surrogate pair,
        // hence two units; shorter ones take one.
        for (size_t at = 0; at < text.size(); at += scalarBytes(static_cast<unsigned char>(text[at])))
            units += scalarBytes(static_cast<unsigned char>(text[at])) == 4 ? 2 : 1;
        return units;
    }
    // Hiragana and katakana letters are three bytes beginning E3 81..83.
    static bool isKana(const std::string& one) {
        return one.size() == 3 && static_cast<unsigned char>(one[0]) == 0xE3 &&
               (static_cast<unsigned char>(one[1]) >= 0x81 && static_cast<unsigned char>(one[1]) <= 0x83);
    }
};

}  // namespace varnoli
