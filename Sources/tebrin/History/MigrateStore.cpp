/*
 * Converts the history store in one pass: run() checks for a running instance, calls migrate() and
 * turns its result into messages and an exit code. migrate() converts the rows in memory, checks
 * them, and changes the disk only afterwards, in the order backup, blob moves, store. A dry run
 * follows the same path up to the first write, so its counts come from a real conversion. The
 * running check combines the instance lock with a connection attempt on the control socket.
 */
#include "tebrin/History/MigrateStore.h"

#include "tebrin/History/MigrateStoreRows.h"

#include "Platform/Clock.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/Foundations/SocketProbe.h"
#include "TebrinAPI/History/StoreMigrationRules.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/MachineIdentity.h"
#include "tebrin/History/HistoryLine.h"
#include "tebrin/History/Peers.h"
#include "tebrin/History/StoreFiles.h"
#include "tebrin/Foundations/InstanceLock.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::MigrateStore {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr size_t problemsShown = 20;

// A missing or non-textual cid gives an empty text, so two such rows count as a repeat in
// failIfCIDRepeats().
std::string cidText(const json& row) {
    auto cid = row.find("cid");
    return cid != row.end() && cid->is_string() ? cid->get<std::string>() : std::string();
}

// Runs after collapseDuplicates(), so a cid that is still shared stops the migration before the
// first write.
void failIfCIDRepeats(const std::vector<json>& rows) {
    std::set<std::string> seen;
    for (const json& row : rows)
        if (!seen.insert(cidText(row)).second) throw MigrationError{"two rows share the cid " + cidText(row) + " after the merge"};
}

void report(const Outcome& outcome, std::ostream& out) {
    if (outcome.status == "no-store") {
        out << "No history at " << outcome.path << "; nothing to convert.\n";
        return;
    }
    if (outcome.status == "already-migrated") {
        out << "Already converted: all " << outcome.rows << " rows carry the current schema.\n";
        return;
    }
    out << "Converted " << outcome.converted << " of " << outcome.rows << " rows.\n";
    if (outcome.merged > 0) out << "Merged " << outcome.merged << " rows that became the same content.\n";
    if (outcome.unresolved > 0)
        out << outcome.unresolved << " rows kept a marked cid: their content could not be read.\n";
    if (!outcome.renames.empty())
        out << "Renamed " << outcome.renames.size() << " blobs to their new content-derived names.\n";
    if (outcome.status == "dry-run") out << "Dry run: nothing was written.\n";
    else out << "Wrote " << outcome.written << " rows. Previous store kept at " << outcome.backup << ".\n";
}

}  // namespace

Outcome migrate(const std::string& owner, const fs::path& storePath, const fs::path& backupPath, bool dryRun) {
    Outcome outcome;
    outcome.path = storePath.string();
    auto bytes = StoreFiles::read(storePath, HistoryLine::maxFileBytes);
    if (!bytes) {
        outcome.status = "no-store";
        return outcome;
    }
    const std::vector<json> rows = decodeRows(*bytes);
    outcome.rows = int64_t(rows.size());
    for (const json& row : rows)
        if (!StoreMigration::isSchemaRow(row)) ++outcome.converted;
    // Returning before the backup check lets a second run after a successful one report that all
    // is done instead of refusing. A store without a single decodable row also ends here, with 0
    // rows.
    if (outcome.converted == 0) {
        outcome.status = "already-migrated";
        return outcome;
    }
    struct stat status{};
    // lstat() also sees a dangling link, so whatever holds the backup's name blocks the run. A dry
    // run writes no backup and skips the check.
    if (!dryRun && ::lstat(backupPath.c_str(), &status) == 0)
        throw MigrationError{"a backup already exists at " + backupPath.string() +
                             ", so this store has been migrated before. Move that file aside if you really mean to "
                             "run the conversion again."};

    const fs::path blobsDir = storePath.parent_path() / "blobs";
    std::vector<json> converted;
    for (const json& row : rows) {
        if (StoreMigration::isSchemaRow(row)) {
            converted.push_back(row);
            continue;
        }
        Converted result = convertRow(row, owner, blobsDir);
        if (!result.resolved) ++outcome.unresolved;
        // Several rows can refer to one blob; the search keeps a single entry for each pair of
        // names, in the order of discovery.
        if (result.rename && std::find(outcome.renames.begin(), outcome.renames.end(), *result.rename) == outcome.renames.end())
            outcome.renames.push_back(*result.rename);
        converted.push_back(std::move(result.row));
    }
    // The two lists still match row for row here; after collapseDuplicates() the second may be
    // shorter.
    std::vector<std::string> problems = StoreMigration::verify(rows, converted);
    if (!problems.empty()) {
        std::string message = "the conversion did not verify, so nothing was written:";
        // Of 25 problems, the first 20 are listed, which keeps the message readable for a large
        // store.
        for (size_t i = 0; i < problems.size() && i < problemsShown; ++i) message += "\n  " + problems[i];
        throw MigrationError{message};
    }
    const std::vector<json> result = StoreMigration::collapseDuplicates(converted);
    failIfCIDRepeats(result);

    outcome.status = dryRun ? "dry-run" : "migrated";
    // With 10 converted rows of which 8 remain after collapsing, merged is 2 and written is 8.
    outcome.merged = int64_t(converted.size() - result.size());
    outcome.written = int64_t(result.size());
    outcome.backup = backupPath.string();
    if (dryRun) return outcome;

    try {
        // The backup holds the bytes as they were read, including lines that decodeRows() dropped,
        // and must exist before a blob or the store changes.
        PrivateFiles::write(*bytes, backupPath, PrivateFiles::WriteOptions::atomic);
    } catch (const std::exception&) {
        throw MigrationError{"could not write the backup at " + backupPath.string()};
    }
    // Stays outside the try block below: when a move fails, applyRenames() has already undone its
    // earlier moves and throws its own message.
    std::vector<Rename> done = applyRenames(outcome.renames);
    try {
        writeStore(result, storePath);
    } catch (const std::exception&) {
        // Undoes just the moves that took place, so that the old store, which is still in place,
        // finds its blobs under the old names.
        rollback(done);
        throw MigrationError{"could not write " + storePath.string() + "; the blobs were moved back"};
    }
    return outcome;
}

int run(bool dryRun) { return run(dryRun, applicationEnvironment()); }

int run(bool dryRun, const Environment& environment) {
    std::ostream& out = environment.out ? *environment.out : std::cout;
    std::ostream& err = environment.err ? *environment.err : std::cerr;
    // An environment without this function counts as not running.
    if (environment.appIsRunning && environment.appIsRunning()) {
        err << "varnoli: Varnoli is running and holds the history.\n"
            << "varnoli: quit the app, run this again, then start it.\n";
        err.flush();
        return 6;
    }
    // Asked for after the running check, since looking up the identifier may create its file in
    // the data folder.
    const std::string owner = environment.owner ? environment.owner() : std::string();
    const fs::path storePath = environment.dataFolder / "history.jsonl";
    fs::path backupPath = storePath;
    // This operator appends without a separator, which gives "history.jsonl.pre-schema1" beside
    // the store.
    backupPath += ".pre-schema1";
    Outcome outcome;
    try {
        outcome = migrate(owner, storePath, backupPath, dryRun);
    } catch (const MigrationError& error) {
        err << "varnoli: " << error.message << "\n";
        err.flush();
        return 7;
    } catch (...) {
        // Reached for exceptions other than MigrationError, such as a JSON error while a row is
        // converted.
        err << "varnoli: migration failed\n";
        err.flush();
        return 7;
    }
    report(outcome, out);
    out.flush();
    // A dry run or a store with nothing to convert leaves the peers registry untouched.
    if (outcome.status == "migrated" && !owner.empty() && environment.recordSelf) environment.recordSelf(owner);
    return 0;
}

Environment applicationEnvironment() {
    Environment environment;
    environment.dataFolder = Paths::resolvedHome().home;
    // The folder is captured by value because the function outlives this local object.
    environment.appIsRunning = [folder = environment.dataFolder] { return appIsRunning(folder); };
    environment.owner = [] { return MachineIdentity::owner(); };
    environment.recordSelf = [](const std::string& owner) {
        // A clock reading of 12.3456 becomes 12345: what is left of the fraction after scaling is
        // dropped.
        int64_t now = int64_t(std::trunc(systemClock().now() * 1000.0));
        Peers::shared().record(owner, "mac", now, true);
    };
    return environment;
}

bool appIsRunning(const fs::path& dataFolder) {
    // Only an instance of this data folder holds its history: other copies of the program (an
    // idle `varnoli mcp`, an instance of another folder) do not count.
    return InstanceLock::isHeldElsewhere(dataFolder / InstanceLock::fileName) || controlSocketAnswers(dataFolder);
}

bool controlSocketAnswers(const fs::path& dataFolder) {
    const fs::path socketPath = dataFolder / "varnoli.sock";
    struct stat status{};
    if (::lstat(socketPath.c_str(), &status) != 0) return false;
    auto address = makeSockaddrUn(socketPath.string());
    if (!address) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A socket file can outlive the process that made it; connecting to such a leftover fails, so
    // the file's presence alone does not count as a running instance.
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0;
    ::close(fd);
    return connected;
}

}  // namespace varnoli::MigrateStore
