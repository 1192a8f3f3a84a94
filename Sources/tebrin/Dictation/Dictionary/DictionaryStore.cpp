#include "tebrin/Dictation/Dictionary/DictionaryStore.h"

#include "Platform/BoundedFile.h"
#include "Platform/DurableFiles.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/DictationFiles.h"

#include <unicode/utf8.h>

#include <cerrno>
#include <mutex>
#include <set>

namespace varnoli::DictionaryStore {
namespace fs = std::filesystem;
namespace {

bool isUTF8(const std::string& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t length = int32_t(bytes.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(data, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// A dictionary holds hundreds of rows; a file far beyond that is not one.
constexpr int64_t maxFileBytes = 8 * 1024 * 1024;

// The file's text; none when it exists but cannot be read (a pipe or a device in its place, say),
// is larger than a dictionary can be, or is not UTF-8 text. A missing file is an empty text.
std::optional<std::string> readText(const fs::path& file, std::string* why = nullptr) {
    BoundedFile::Contents contents = BoundedFile::read(file, maxFileBytes);
    if (contents.status == BoundedFile::Status::cannotOpen && (contents.error == ENOENT || contents.error == ENOTDIR))
        return "";
    if (!contents.ok()) {
        if (why) *why = contents.reason(maxFileBytes);
        return std::nullopt;
    }
    if (!isUTF8(contents.bytes) || contents.bytes.find('\0') != std::string::npos) {
        if (why) *why = "is not UTF-8 text";
        return std::nullopt;
    }
    return std::move(contents.bytes);
}

// A cell that the file format cannot hold: a tab or a line break would cut the row, and a correct
// spelling that begins with "#" would read back as a comment.
bool writable(const DictionaryDocument& document) {
    for (const DictionaryEntry& entry : document.entries) {
        for (const std::string* cell : {&entry.correct, &entry.misheard})
            if (cell->find_first_of("\t\r\n") != std::string::npos) return false;
        if (entry.correct.starts_with('#')) return false;
    }
    return true;
}

}  // namespace

fs::path directoryURL() { return Paths::dictationDir() / "dictionary"; }

// A save killed before its rename leaves its new file beside the dictionary, which nobody would
// ever remove: the start, or the first use of the folder in a process, takes such files away.
void removeLeftovers() {
    static std::mutex mutex;
    static std::set<fs::path> swept;
    const fs::path folder = directoryURL();
    {
        std::lock_guard guard(mutex);
        if (!swept.insert(folder).second) return;
    }
    std::string removed;
    for (const std::string& name : DurableFiles::removeAbandoned(folder, DurableFiles::FolderLink::refuse))
        removed += (removed.empty() ? "" : ", ") + name;
    if (!removed.empty()) appLog().log(LogLevel::info, "dictionary: removed what an interrupted write left: " + removed);
}

fs::path fileURL(const std::string& language) {
    // A language setting is free text: a "/" in it must not lead the file out of its folder.
    std::string name;
    for (char c : canonicalLanguage(language)) name += c == '/' ? "%2F" : c == '%' ? "%25" : std::string(1, c);
    return directoryURL() / (name + ".tsv");
}

Outcome prepare(const std::string& language) {
    removeLeftovers();
    fs::path file = fileURL(language);
    std::error_code error;
    if (fs::exists(file, error)) return Outcome::existed;
    if (save(DictionaryDocument{}, language)) return Outcome::failed;
    appLog().log(LogLevel::info, "created empty " + file.filename().string());
    return Outcome::created;
}

DictionaryDocument load(const std::string& language) {
    prepare(language);
    std::string why;
    std::optional<std::string> text = readText(fileURL(language), &why);
    if (!text)
        appLog().log(LogLevel::warn, "dictionary: " + fileURL(language).filename().string() + " " + why +
                                         "; it is used as empty and not written until it reads again");
    return DictionaryDocument::parse(text.value_or(""));
}

std::optional<std::string> readProblem(const std::string& language) {
    if (readText(fileURL(language))) return std::nullopt;
    return L10n::localized("dictation.dictionary.error.unreadable");
}

std::optional<std::string> save(const DictionaryDocument& document, const std::string& language) {
    removeLeftovers();
    // Writing over a file that did not read would lose the words in it.
    if (auto problem = readProblem(language)) return problem;
    if (!writable(document)) return L10n::localized("dictation.dictionary.error.unwritableWord");
    try {
        PrivateFiles::createDirectory(directoryURL());
    } catch (const fs::filesystem_error& error) {
        appLog().log(LogLevel::error, "cannot create dictionary directory: " + describe(error.code()));
        return describe(error.code());
    }
    return DictationFiles::writeText(document.serialized(), fileURL(language));
}

std::vector<DictionaryEntry> recognitionEntries(const std::string& spokenLanguage) {
    if (!isConcreteRecognitionLanguage(spokenLanguage)) return {};
    return load(spokenLanguage).entries;
}

std::string recognitionHints(const std::string& spokenLanguage) {
    if (!isConcreteRecognitionLanguage(spokenLanguage)) return "";
    std::string joined;
    for (const auto& hint : load(spokenLanguage).hints()) {
        if (!joined.empty()) joined += "、";
        joined += hint;
    }
    return joined;
}

}  // namespace varnoli::DictionaryStore
