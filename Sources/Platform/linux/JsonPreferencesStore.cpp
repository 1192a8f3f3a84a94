#include "Platform/PreferencesStore.h"

#include "Platform/BoundedFile.h"
#include "Platform/BoundedJson.h"
#include "Platform/DurableFiles.h"
#include "Platform/XdgDirs.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr size_t maxDomainNameBytes = 200;
// File times advance in coarse steps, so an edit in place that keeps the size can keep the time of
// a read made just before it; a file changed this recently before a read is read again next time.
constexpr int64_t racyWindowNs = 100'000'000;

fs::path managedRoot() {
    if (auto dir = xdg::environment("VARNOLI_MANAGED_PREFS_DIR"); dir && !dir->empty()) return *dir;
    return "/etc/xdg/varnoli/managed";
}

// Enough of a file's status to notice that someone replaced or edited it since we read it.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return nanoseconds(t);
}

FileStamp stampOf(const fs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

// Why a file's bytes could not be had, as it follows the file's name in a sentence.
std::string unreadReason(const BoundedFile::Contents& contents) {
    const std::string reason = contents.reason(maxPreferencesFileBytes);
    if (contents.status == BoundedFile::Status::cannotOpen) return "cannot be opened (" + reason + ")";
    if (contents.status == BoundedFile::Status::cannotRead) return "cannot be read (" + reason + ")";
    return reason;
}

// Why text that was read is no domain, as it follows the file's name in a sentence.
std::string parseReason(const std::string& text, const json& parsed) {
    if (!parsed.is_discarded()) return "holds no JSON object";
    // Valid JSON that was refused nests too deep; anything else (invalid UTF-8 among it) is no JSON.
    if (json::accept(text)) return "nests deeper than " + std::to_string(BoundedJson::maxDepth) + " levels";
    return "is not valid JSON";
}

// What a domain file held when it was last read.
struct FileView {
    std::optional<FileStamp> stamp;  // none before the first read
    bool stampSettled = false;       // the stamp alone tells whether the file changed since
    json object = json::object();
    // Set when the file exists but holds no JSON object: a pipe, a device or a huge file in its
    // place, one we may not read, or text that is no object. Such a file neither holds the reader
    // nor takes its memory, and it is never written over.
    std::optional<std::string> unreadable;
};

FileView load(const fs::path& path) {
    FileView view;
    int64_t readAt = nowNs();
    view.stamp = stampOf(path);  // taken first: a change during the read shows as a new stamp later
    view.stampSettled = !view.stamp->exists || view.stamp->modifiedNs < readAt - racyWindowNs;
    if (!view.stamp->exists) return view;
    BoundedFile::Contents contents = BoundedFile::read(path, maxPreferencesFileBytes);
    if (!contents.ok()) {
        view.unreadable = path.string() + " " + unreadReason(contents);
        return view;
    }
    const std::string& text = contents.bytes;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return view;  // an emptied file
    json parsed = BoundedJson::parse(text);
    if (parsed.is_object()) view.object = std::move(parsed);
    else view.unreadable = path.string() + " " + parseReason(text, parsed);
    return view;
}

void refresh(FileView& view, const fs::path& path) {
    if (view.stamp && view.stampSettled && *view.stamp == stampOf(path)) return;
    view = load(path);
}

// Creates the folder and its missing parents owner-only, as the base-directory rules ask.
bool ensureFolder(const fs::path& dir) {
    struct stat st{};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (dir.has_parent_path() && dir.parent_path() != dir && !ensureFolder(dir.parent_path())) return false;
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Replaces the file with the bytes through an owner-only temporary file beside it, on the disk
// before it takes the file's place.
bool writeAtomically(const fs::path& file, std::string_view bytes) {
    return !DurableFiles::replace(file, bytes, 0600);
}

// An exclusive advisory lock on the domain's lock file, held while one writer merges and replaces.
class DomainLock {
public:
    explicit DomainLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~DomainLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    DomainLock(const DomainLock&) = delete;
    DomainLock& operator=(const DomainLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

class JsonPreferencesStore final : public PreferencesStore {
public:
    explicit JsonPreferencesStore(std::string domain)
        : domain_(std::move(domain)),
          file_(preferencesFile(domain_)),
          lockFile_(xdg::configHome() / "varnoli" / (domain_ + ".json.lock")),
          managedFile_(managedRoot() / (domain_ + ".json")) {
        // A write killed before its rename leaves its new file beside the settings; nobody else
        // would remove it. A live writer's is locked, and stays.
        DurableFiles::removeAbandonedVersions(file_);
    }

    ~JsonPreferencesStore() override {
        if (!pending_.empty()) synchronize();
    }

    const std::string& domain() const override { return domain_; }

    json value(const std::string& key) override {
        std::lock_guard guard(mutex_);
        refresh(managed_, managedFile_);
        if (auto it = managed_.object.find(key); it != managed_.object.end()) return *it;
        if (auto it = pending_.find(key); it != pending_.end()) return it->second.value_or(json());
        refresh(user_, file_);
        if (auto it = user_.object.find(key); it != user_.object.end()) return *it;
        return json();
    }

    void set(const std::string& key, const json& value) override {
        std::lock_guard guard(mutex_);
        pending_[key] = value.is_null() ? std::nullopt : std::optional<json>(value);
    }

    void remove(const std::string& key) override {
        std::lock_guard guard(mutex_);
        pending_[key] = std::nullopt;
    }

    bool synchronize() override {
        std::lock_guard guard(mutex_);
        if (pending_.empty()) {
            refresh(user_, file_);
            return true;
        }
        // The changes are ours to write once: a refused write drops them, so that what this object
        // reads afterwards is what the file holds, never a value that was reported as not saved.
        std::map<std::string, std::optional<json>> changes = std::exchange(pending_, {});
        if (!ensureFolder(file_.parent_path())) return false;
        DomainLock lock(lockFile_);
        if (!lock.held()) return false;
        // Merge into what the file holds now, so that another process's keys survive our write.
        FileView fresh = load(file_);
        if (fresh.unreadable) {
            user_ = std::move(fresh);
            return false;
        }
        for (const auto& [key, change] : changes) {
            if (change) fresh.object[key] = *change;
            else fresh.object.erase(key);
        }
        std::string text = fresh.object.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
        if (!writeAtomically(file_, text)) return false;
        user_ = std::move(fresh);
        user_.stamp = stampOf(file_);
        user_.stampSettled = false;
        return true;
    }

    bool isForced(const std::string& key) override {
        std::lock_guard guard(mutex_);
        refresh(managed_, managedFile_);
        return managed_.object.contains(key);
    }

    std::optional<std::string> unreadable() override {
        std::lock_guard guard(mutex_);
        refresh(user_, file_);
        return user_.unreadable;
    }

private:
    const std::string domain_;
    const fs::path file_;
    const fs::path lockFile_;
    const fs::path managedFile_;
    std::mutex mutex_;
    FileView user_;
    FileView managed_;
    std::map<std::string, std::optional<json>> pending_;  // none: the key is removed
};

bool canNameDomainFile(const std::string& name) {
    return !name.empty() && name.size() <= maxDomainNameBytes && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

std::filesystem::path preferencesFile(const std::string& domain) {
    return xdg::configHome() / "varnoli" / (domain + ".json");
}

std::unique_ptr<PreferencesStore> openApplicationPreferences() {
    return std::make_unique<JsonPreferencesStore>(applicationPreferencesDomain);
}

std::unique_ptr<PreferencesStore> openPreferencesDomain(const std::string& name) {
    if (!canNameDomainFile(name) || name == applicationPreferencesDomain) return nullptr;
    return std::make_unique<JsonPreferencesStore>(name);
}

}  // namespace varnoli
