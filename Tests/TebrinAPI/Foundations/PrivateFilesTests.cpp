/*
 * Runs PrivateFiles against real temporary folders and reads the resulting modes, contents and
 * entry counts back from the file system. The expected end state is 0600 for files and 0700 for
 * folders, whatever the umask or the earlier mode was. Tests usually start from a looser or
 * unusual state, call one operation, then count directory entries where a leftover temporary file
 * would show. The umask belongs to the whole process, so tests that set it do so through a guard
 * object.
 */
#include "TebrinAPI/Foundations/PrivateFiles.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using test::modeOf;
using test::readFile;
using test::TempDir;

// Restores the process's umask when the test ends.
struct ScopedUmask {
    // umask() returns the old mask while setting the new one, so this is filled by the same call
    // that makes the change.
    mode_t previous;
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
};

TEST(PrivateFiles, AtomicWriteIsOwnerOnlyAndLeavesNoTemporaryFile) {
    ScopedUmask open(0);  // even a permissive umask must not widen the file
    TempDir dir;
    // The old file is made readable by others first, so a result of 0600 shows that the
    // replacement does not inherit the mode of the file it replaces.
    test::writeFile(dir / "a.json", "old");
    ::chmod((dir / "a.json").c_str(), 0644);
    PrivateFiles::write("new bytes", dir / "a.json");
    EXPECT_EQ(readFile(dir / "a.json"), "new bytes");
    EXPECT_EQ(modeOf(dir / "a.json"), 0600u);
    // Empty content with no earlier file still has to create a file with the private mode.
    PrivateFiles::write("", dir / "b.json");
    EXPECT_EQ(modeOf(dir / "b.json"), 0600u);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    // Just a.json and b.json; a temporary file left by either write would make it three.
    EXPECT_EQ(entries, 2);
}

// The new bytes are on the disk before they take the old file's name, and the rename is on the disk
// before the write returns; a flush that fails is a write that failed.
TEST(PrivateFiles, AnAtomicWriteIsFlushedBeforeItReplacesTheOldFile) {
    TempDir dir;
    // Flush paths are compared as text below, so links in the temporary folder's own path are
    // resolved first.
    const fs::path folder = fs::canonical(dir.path());
    const fs::path file = folder / "state.json";
    test::writeFile(file, "old");
    {
        // The inner block ends this recorder before the failing one is created.
        test::FlushRecorder recorder(file);
        PrivateFiles::write("new", file);
        auto flushes = recorder.flushes();
        // Stops the test here on a mismatch, because the lines below index both entries.
        ASSERT_EQ(flushes.size(), 2u);
        EXPECT_TRUE(flushes[0].path.starts_with(file.string() + ".tmp-")) << flushes[0].path;
        // At the first flush the target still holds the old bytes, so the rename has not happened
        // yet.
        EXPECT_EQ(flushes[0].watchedBytes, "old");
        // The second flush is of the folder, since that is where the renamed entry is recorded.
        EXPECT_EQ(flushes[1].path, folder.string());
        EXPECT_EQ(flushes[1].watchedBytes, "new");
    }
    test::FlushRecorder failing;
    // Makes flushing report EIO, which must reach the caller as the code of the thrown error.
    failing.failWith(EIO);
    try {
        PrivateFiles::write("lost", file);
        ADD_FAILURE() << "a failed flush was reported as a write";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code().value(), EIO);
    }
    // The failed write leaves the earlier content in place, and the count below shows that its
    // temporary file is gone too.
    EXPECT_EQ(readFile(file), "new");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(PrivateFiles, InPlaceWriteBringsAnExistingFileToOwnerOnly) {
    TempDir dir;
    // Longer than the new content on purpose: without truncation the file would read "new contents
    // that are longer".
    test::writeFile(dir / "blob", "old contents that are longer");
    ::chmod((dir / "blob").c_str(), 0644);
    PrivateFiles::write("new", dir / "blob", PrivateFiles::WriteOptions::inPlace);
    EXPECT_EQ(readFile(dir / "blob"), "new");
    EXPECT_EQ(modeOf(dir / "blob"), 0600u);
}

TEST(PrivateFiles, WriteFailuresAreThrownAndNothingIsLeftBehind) {
    TempDir dir;
    // The parent folder does not exist, and write() reports that instead of creating it.
    EXPECT_THROW(PrivateFiles::write("x", dir / "missing/a.json"), fs::filesystem_error);
    fs::create_directory(dir / "target");  // a folder cannot be replaced by a file
    EXPECT_THROW(PrivateFiles::write("x", dir / "target"), fs::filesystem_error);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    // Only the target folder remains, so neither failed write left a temporary file in this
    // folder.
    EXPECT_EQ(entries, 1);
}

TEST(PrivateFiles, CreatesFoldersAndParentsOwnerOnly) {
    // Under this mask a plain mkdir with 0777 would give 0755, so 0700 has to come from
    // createDirectory itself.
    ScopedUmask strict(0022);
    TempDir dir;
    PrivateFiles::createDirectory(dir / "a/b/c");
    EXPECT_EQ(modeOf(dir / "a"), 0700u);
    EXPECT_EQ(modeOf(dir / "a/b/c"), 0700u);
    test::writeFile(dir / "file", "x");
    // True means that something is at the path, not that it is a folder: the regular file counts
    // and stays as it is.
    EXPECT_TRUE(PrivateFiles::ensureDirectory(dir / "file")) << "something exists there";
    EXPECT_TRUE(fs::is_regular_file(dir / "file"));
    EXPECT_FALSE(PrivateFiles::ensureDirectory(dir / "file/below"));
    EXPECT_EQ(PrivateFiles::posixMode(dir / "a"), 0700u);
    EXPECT_EQ(PrivateFiles::posixMode(dir / "nothing"), std::nullopt);
}

// A private folder in a place others can write to (the temporary folder) is checked at each use:
// one of ours is brought back to owner-only, anything else (another user's folder, a link, a
// file) is never written into, and a fresh folder of this process's own takes its place.
TEST(PrivateFiles, APrivateFolderInASharedPlaceIsOursOrAFreshOne) {
    // Also gives the folder "target" the mode 0755 that the end of the test expects to find
    // unchanged.
    ScopedUmask strict(0022);
    TempDir shared;
    EXPECT_EQ(PrivateFiles::ownDirectoryIn(shared.path(), "made"), shared / "made");
    EXPECT_EQ(modeOf(shared / "made"), 0700u);
    fs::create_directories(shared / "loose");
    fs::permissions(shared / "loose", fs::perms(0755));
    EXPECT_EQ(PrivateFiles::ownDirectoryIn(shared.path(), "loose"), shared / "loose");
    EXPECT_EQ(modeOf(shared / "loose"), 0700u);

    fs::create_directories(shared / "target");
    fs::create_symlink(shared / "target", shared / "link");
    test::writeFile(shared / "file", "x");
    std::vector<std::string> refused = {"link", "file"};
    fs::create_directories(shared / "theirs");
    // Giving a folder to another owner needs root, so "theirs" joins the list only when the chown
    // succeeded.
    if (::geteuid() == 0 && ::chown((shared / "theirs").c_str(), 65534, 65534) == 0) refused.push_back("theirs");
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(PrivateFiles::ensureOwnDirectory(shared / name));
        // For "link" the replacement is a sibling whose name starts with "link-", while the
        // refused entry keeps its name.
        const fs::path fresh = PrivateFiles::ownDirectoryIn(shared.path(), name);
        EXPECT_EQ(fresh.parent_path(), shared.path());
        EXPECT_TRUE(fresh.filename().string().starts_with(name + "-")) << fresh;
        EXPECT_EQ(modeOf(fresh), 0700u);
        EXPECT_EQ(PrivateFiles::ownDirectoryIn(shared.path(), name), fresh) << "one fresh folder per process";
    }
    EXPECT_EQ(modeOf(shared / "target"), 0755u) << "a link's target is not touched";
    // Reached after the other checks have run, so a skip means only that the foreign-owner case
    // was left out.
    if (refused.size() < 3) GTEST_SKIP() << "another user's folder needs root to be made here";
}

TEST(PrivateFiles, SweepSetsExactModesOneLevelDeep) {
    TempDir dir;
    fs::path home = dir / "home";
    fs::create_directory(home);
    ::chmod(home.c_str(), 0700);
    test::writeFile(home / "readonly", "x");
    ::chmod((home / "readonly").c_str(), 0400);  // stricter still differs, and is set to 0600
    // The link must be neither followed nor reported: a sweep that changed its target would show
    // up in the changed or failures list.
    fs::create_symlink("/etc/passwd", home / "link");
    auto report = PrivateFiles::tighten(home);
    EXPECT_EQ(report.changed, std::vector<std::string>{(home / "readonly").string()});
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(report.report(), "tightened permissions on 1 entry under the data directory");
    EXPECT_EQ(modeOf(home / "readonly"), 0600u);
    // Equal to a default report, with nothing changed and nothing failed, because the modes
    // already match.
    EXPECT_EQ(PrivateFiles::tighten(home), PrivateFiles::TightenReport{}) << "a second sweep changes nothing";
    // A missing folder is no failure and yields no text at all.
    EXPECT_EQ(PrivateFiles::tighten(dir / "absent").report(), std::nullopt);
}

TEST(PrivateFiles, ReportTextNamesFailuresAndLeavesOutTheChanges) {
    PrivateFiles::TightenReport report;
    report.changed = {"/h", "/h/a"};
    EXPECT_EQ(report.report(), "tightened permissions on 2 entries under the data directory");
    // Once there are failures the text lists only them, although the two changed entries are still
    // in the report.
    report.failures = {"/h/a (Operation not permitted)", "/h/b (Read-only file system)"};
    EXPECT_EQ(report.report(),
              "could not tighten permissions on /h/a (Operation not permitted), /h/b (Read-only file system)");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
