#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// `varnoli migrate-store [--dry-run]`: converts the rows of the older history form in place,
// once, while the application is not running. The old file stays as a backup beside the store,
// blobs move to their content-derived names, rows whose content cannot be read keep a marked
// identifier, and nothing is written before the whole conversion has been checked.
namespace varnoli::MigrateStore {

struct Rename {
    std::string from;
    std::string to;
    bool operator==(const Rename&) const = default;
};

struct Outcome {
    std::string status;  // "no-store", "already-migrated", "dry-run" or "migrated"
    std::string path;
    int64_t rows = 0;
    int64_t converted = 0;
    int64_t unresolved = 0;
    int64_t merged = 0;
    int64_t written = 0;
    std::vector<Rename> renames;  // planned blob moves, first found first, no duplicates
    std::string backup;           // empty for "no-store" and "already-migrated"
};

// A failure shown to the user behind "varnoli: ".
struct MigrationError {
    std::string message;
};

// What the command works on; tests replace the checks and the streams.
struct Environment {
    std::filesystem::path dataFolder;
    std::function<bool()> appIsRunning;
    std::function<std::string()> owner;                      // this machine's owner identifier
    std::function<void(const std::string& owner)> recordSelf;  // in the peers registry
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
};

// The application's data folder, the real running check, standard output and error.
Environment applicationEnvironment();
// The exit code: 0 done or nothing to do, 6 while the application runs, 7 when the migration failed.
int run(bool dryRun);
int run(bool dryRun, const Environment& environment);

// Throws MigrationError; other exceptions are failures without a message of their own.
Outcome migrate(const std::string& owner, const std::filesystem::path& storePath,
                const std::filesystem::path& backupPath, bool dryRun);

// A running instance holds the data folder's instance lock, or the data folder's control socket
// accepts a connection.
bool appIsRunning(const std::filesystem::path& dataFolder);
bool controlSocketAnswers(const std::filesystem::path& dataFolder);

}  // namespace varnoli::MigrateStore
