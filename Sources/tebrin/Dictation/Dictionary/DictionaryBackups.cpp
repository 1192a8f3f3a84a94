/*
 * Keeps timestamped copies of a language's dictionary in the backups folder, each a .tsv file with
 * a .json note beside it. save finds a free name, writes the copy, then the note, and then calls
 * prune, which takes its order from list and deletes what lies past the newest five. The
 * fixed-width UTC stamp in the name ties these together: sorting by name sorts by time, and list
 * recognises a language's files by name alone. A note that is absent or does not decode does not
 * hide a backup, since list then falls back to the file's own time and the kind review.
 */
#include "tebrin/Dictation/Dictionary/DictionaryBackups.h"

#include "Platform/BoundedFile.h"
#include "TebrinAPI/Foundations/CheckedTime.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Foundations/Logger.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace varnoli::DictionaryBackups {
namespace fs = std::filesystem;
using namespace std::chrono;
namespace {

// Eight date digits, a hyphen, six time digits, a hyphen and three digits of milliseconds: 8 + 1 +
// 6 + 1 + 3 = 19. It must change together with the format in stamp, or list finds nothing.
constexpr size_t backupStampLength = 19;
constexpr size_t backupsKeptPerLanguage = 5;
constexpr int64_t maxBackupNoteBytes = 1024 * 1024;

// The code as it stands in file names: the dictionary file's own name, so a "/" in a language
// setting cannot lead a backup out of its folder.
std::string backupFileCode(const std::string& language) { return DictionaryStore::fileURL(language).stem().string(); }

// Rounds down to the whole second, also before 1970, so the seconds agree with the milliseconds
// that stamp works out separately.
std::string backupUTC(Time time, const char* format) {
    const time_t whole = system_clock::to_time_t(floor<seconds>(time));
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[40] = {};
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

// decodeNote compares with these exact words, so a changed word makes notes already on disk
// unreadable.
const char* backupKindName(Kind kind) { return kind == Kind::restore ? "restore" : "review"; }

// Creates the file and writes all of it, never over an existing one; the error number on failure.
// `created` tells whether the file is this call's own (so that a failure may remove it).
int writeNewBackupFile(const fs::path& file, std::string_view bytes, bool& created) {
    // O_EXCL lets the open fail with EEXIST when anything holds the name, a dangling link
    // included, so `created` stays false and the caller leaves that file alone.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, PrivateFiles::fileMode);
    if (fd < 0) return errno;
    created = true;
    int error = 0;
    for (size_t done = 0; done < bytes.size() && !error;) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        // A short write just moves `done` on. A write of zero bytes counts as EIO, because
        // repeating it could loop for ever.
        if (wrote <= 0) error = wrote < 0 ? errno : EIO;
        else done += size_t(wrote);
    }
    // Some write errors appear only when the data is flushed or the file closed, so both results
    // count; the first error is the one reported.
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    return error;
}

// lstat looks at the link itself, so a link to a regular file does not pass.
bool isRegularBackupFile(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// When the file was made (its birth time where the file system keeps one, else its last change).
std::optional<Time> backupCreationDate(const fs::path& path) {
    struct statx info {};
    // The call can succeed without a birth time; only the returned mask tells whether stx_btime
    // was filled in.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0) return std::nullopt;
    const statx_timestamp stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    return CheckedTime::date(stamp.tv_sec, stamp.tv_nsec);
}

}  // namespace

fs::path directoryURL() { return DictionaryStore::directoryURL() / "backups"; }

std::string stamp(Time time) {
    const auto sinceEpoch = duration_cast<milliseconds>(time.time_since_epoch()).count();
    // The second remainder keeps this within 0 to 999 before 1970 too: at -1 ms, -1 % 1000 is -1,
    // and adding 1000 gives 999, which fits the second rounded down to 23:59:59.
    const int64_t millis = ((sinceEpoch % 1000) + 1000) % 1000;
    char tail[8] = {};
    std::snprintf(tail, sizeof tail, "-%03d", int(millis));
    return backupUTC(time, "%Y%m%d-%H%M%S") + tail;
}

std::string encodeNote(Time created, Kind kind, const std::vector<std::string>& lines) {
    nlohmann::json note = {{"created", backupUTC(created, "%Y-%m-%dT%H:%M:%SZ")}, {"kind", backupKindName(kind)}, {"lines", lines}};
    // The replace handler writes U+FFFD for ill-formed UTF-8 in a line; the default handler would
    // throw out of save.
    return note.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<Note> decodeNote(std::string_view text) {
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
    // ends at the next test.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto created = json.find("created"), kind = json.find("kind"), lines = json.find("lines");
    if (created == json.end() || kind == json.end() || lines == json.end()) return std::nullopt;
    // The types are checked before get_ref, which throws on a value of another type.
    if (!created->is_string() || !kind->is_string() || !lines->is_array()) return std::nullopt;
    Note note;
    const std::string& date = created->get_ref<const std::string&>();
    std::tm parts{};
    const char* end = strptime(date.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    // strptime stops where the format ends, so text after the "Z" has to be refused here.
    if (!end || *end != '\0') return std::nullopt;
    // timegm reads the parts as UTC, matching gmtime_r on the writing side; mktime would shift the
    // date by the local offset.
    const std::optional<Time> when = CheckedTime::date(timegm(&parts));
    if (!when) return std::nullopt;
    note.created = *when;
    if (*kind == "review") note.kind = Kind::review;
    else if (*kind == "restore") note.kind = Kind::restore;
    else return std::nullopt;
    for (const nlohmann::json& line : *lines) {
        // One line that is not a string rejects the whole note, so a caller never sees a partial
        // list.
        if (!line.is_string()) return std::nullopt;
        note.lines.push_back(line.get<std::string>());
    }
    return note;
}

std::optional<Backup> save(const DictionaryDocument& document, const std::string& language, Kind kind,
                           const std::vector<std::string>& lines, Time now) {
    const std::string code = DictionaryStore::canonicalLanguage(language);
    const fs::path folder = directoryURL();
    Time time = now;
    std::string base = backupFileCode(code) + "-" + stamp(time);
    std::error_code ignored;
    while (fs::symlink_status(folder / (base + ".tsv"), ignored).type() != fs::file_type::not_found) {
        // The time moves with the name, so the note and the returned Backup are made from the
        // instant in the stamp: if the name ending in -250 is taken, the copy ends in -251 and its
        // time is 1 ms later.
        time += milliseconds(1);
        base = backupFileCode(code) + "-" + stamp(time);
    }
    const fs::path tsv = folder / (base + ".tsv");
    bool created = false;
    // `created` is captured by reference, so it is read when the failure happens. Once the copy is
    // written, a failing note removes that copy again.
    auto fail = [&](const std::string& why) -> std::optional<Backup> {
        appLog().log(LogLevel::warn, "dictionary backup: could not write " + base + ": " + why);
        // Only a copy this call made goes: another writer's file of the same name stays.
        if (created) fs::remove(tsv, ignored);
        return std::nullopt;
    };
    try {
        PrivateFiles::createDirectory(folder);
    } catch (const fs::filesystem_error& failure) {
        return fail(describe(failure.code()));
    }
    if (!PrivateFiles::ensureOwnDirectory(folder)) return fail("the folder is not a private folder of this user");
    if (int error = writeNewBackupFile(tsv, document.serialized(), created)) return fail(describe(std::error_code(error, std::generic_category())));
    bool noteCreated = false;
    if (int error = writeNewBackupFile(folder / (base + ".json"), encodeNote(time, kind, lines), noteCreated))
        return fail(describe(std::error_code(error, std::generic_category())));
    // Runs only after both files are written, so a save that fails costs no older backup. The new
    // copy counts among the five.
    prune(code);
    return Backup{tsv, code, time, kind, lines};
}

std::vector<Backup> list(const std::string& language) {
    const std::string code = DictionaryStore::canonicalLanguage(language);
    const std::string prefix = backupFileCode(code) + "-";
    const fs::path folder = directoryURL();
    std::vector<std::string> names;
    std::error_code error;
    // The error-code forms do not throw for a folder that is absent or unreadable: the loop does
    // not run and the list is empty. An error midway ends the scan with the names found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The exact length separates codes that begin alike. For "en" a name has 3 + 19 + 4 = 26
        // characters, so "en-GB-" with its stamp also starts with "en-" but is 3 too long.
        if (name.size() == prefix.size() + backupStampLength + 4 && name.starts_with(prefix) && name.ends_with(".tsv") &&
            isRegularBackupFile(it->path()))
            names.push_back(name);
    }
    // Descending name order is newest first, because the prefix is the same and the stamp has
    // zero-padded fields from year down to millisecond.
    std::sort(names.begin(), names.end(), std::greater<>());
    std::vector<Backup> backups;
    for (const std::string& name : names) {
        const fs::path tsv = folder / name;
        // The current time stays only when neither the note nor the file system gives a date.
        Backup backup{tsv, code, system_clock::now(), Kind::review, {}};
        fs::path notePath = tsv;
        notePath.replace_extension(".json");
        const BoundedFile::Contents note = BoundedFile::read(notePath, maxBackupNoteBytes, BoundedFile::Links::refuse);
        if (std::optional<Note> decoded = note.ok() ? decodeNote(note.bytes) : std::nullopt) {
            // The note holds whole seconds, so this date can be up to 999 ms earlier than the
            // stamp in the name.
            backup.created = decoded->created;
            backup.kind = decoded->kind;
            backup.lines = std::move(decoded->lines);
        } else if (std::optional<Time> made = backupCreationDate(tsv)) {
            backup.created = *made;
        }
        backups.push_back(std::move(backup));
    }
    return backups;
}

void prune(const std::string& language) {
    const std::vector<Backup> backups = list(language);
    std::error_code ignored;
    // Starts at index 5 of a newest-first list, so five or fewer backups lose nothing. Removal
    // errors are ignored, and an absent note is not an error.
    for (size_t i = backupsKeptPerLanguage; i < backups.size(); ++i) {
        fs::path note = backups[i].url;
        fs::remove(backups[i].url, ignored);
        fs::remove(note.replace_extension(".json"), ignored);
    }
}

}  // namespace varnoli::DictionaryBackups
