/*
 * Gives each test a store on temporary folders, plus builders for the rows and pin records it
 * works with. A test can put rows into history.jsonl with writeRows, open a History on the same
 * folder, and read the result back through lines, storeBytes or pinStateJson. The opened store
 * calls back into the fixture for its settings, sync switch and clock, so a test steers it by
 * changing the fields.
 */
#pragma once
#include "Platform/fake/FakeClock.h"
#include "Support/TestSupport.h"
#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/Pins/PinSyncRecord.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/History.h"
#include "tebrin/History/HistoryLine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace varnoli::test {

// A store on a data folder of its own, with a clock, settings and sync switch the test sets, and
// the log in a folder of the test's own.
class HistoryStoreTest : public ::testing::Test {
public:
    TempDir home;
    TempDir logs;
    TempDir scratch;
    // Must stay below logs: members are built in declaration order, and this initializer already
    // reads the path of that folder.
    ScopedEnv logDir{"VARNOLI_LOG_DIR", logs.path().string()};
    FakeClock clock;
    History::Settings settings;
    bool syncFolderSet = false;
    int notifications = 0;

    // The callbacks capture this and the clock is passed by address, so the returned store must
    // not outlive the fixture. Calling it again opens the same folder, which is how a test can
    // reopen a store; notifications keeps counting across all of them.
    std::unique_ptr<History> open() {
        History::Options options;
        options.dataFolder = home.path();
        options.scratchDir = scratch.path();
        options.settings = [this] { return settings; };
        options.owner = [] { return std::string("owner-1"); };
        options.pinSyncFolderSet = [this] { return syncFolderSet; };
        options.clock = &clock;
        auto history = std::make_unique<History>(options);
        history->addObserver([this] { ++notifications; });
        return history;
    }

    // The clock counts seconds as a double; the cast drops what is left below a millisecond, so
    // 12.3456 becomes 12345.
    int64_t nowMs() const { return int64_t(clock.now() * 1000); }
    std::filesystem::path store() const { return home / "history.jsonl"; }
    std::string storeBytes() const { return readFile(store()); }
    std::filesystem::path pinState() const { return home / "pin-state.json"; }
    nlohmann::json pinStateJson() const { return nlohmann::json::parse(readFile(pinState())); }

    // The lines of history.jsonl, parsed.
    std::vector<nlohmann::json> lines() const {
        std::vector<nlohmann::json> rows;
        std::istringstream in(storeBytes());
        // A line that is not valid JSON, even a blank one, makes parse throw and fails the test.
        // The newline that ends the file adds no row.
        for (std::string line; std::getline(in, line);) rows.push_back(nlohmann::json::parse(line));
        return rows;
    }

    // Writes rows straight into history.jsonl, oldest position first.
    void writeRows(const std::vector<ClipEntry>& rows) const {
        std::string bytes;
        for (const ClipEntry& row : rows) HistoryLine::encode(row, bytes);
        writeFile(store(), bytes);
    }

    std::string log() const {
        // Without the flush, lines still buffered could be absent from the file read next.
        appLog().flush();
        return readFile(logs / "Varnoli.log");
    }

    // A uid of the shape rows get, and a recording named after it the way the history names one.
    static std::string rowUid(int n) {
        // The result is 36 characters and the terminator, so 40 is enough: an int never needs more
        // than the 12 places. 7 ends in 000000000007.
        char text[40];
        std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
        return text;
    }
    static std::string recordingName(int n) { return rowUid(n) + "-0000abcd.wav"; }

    // Both cid and uid follow from the text, so two rows of equal text share them; a test that
    // needs distinct uids must set them itself.
    ClipEntry textRow(const std::string& text, std::optional<int64_t> tsms = std::nullopt) const {
        ClipEntry row;
        row.kind = "text";
        row.tsms = tsms.value_or(nowMs());
        row.cid = ContentID::text(text);
        row.owner = "owner-1";
        row.text = text;
        row.uid = "uid-" + text;
        return row;
    }

    // A pinned text row whose sync fields are complete.
    ClipEntry pinnedRow(const std::string& text, const std::string& key, int64_t rev, const std::string& pos,
                        std::optional<std::string> by = std::nullopt) const {
        ClipEntry row = textRow(text);
        // The optional has to hold a Pin before the lines below write through it.
        row.pin = ClipEntry::Pin{};
        row.pin->key = key;
        row.pin->rev = rev;
        row.pin->pos = pos;
        row.pin->by = std::move(by);
        return row;
    }

    // A text pin as another device's file states it.
    static PinSyncRecord record(const std::string& key, int64_t rev, const std::string& by, const std::string& text,
                                const std::string& pos = "V", std::optional<std::string> name = std::nullopt) {
        PinSyncRecord r;
        r.key = key;
        r.rev = rev;
        r.by = by;
        r.kind = "text";
        r.text = text;
        // Computed as in textRow, so a record and a row of the same text carry the same cid.
        r.cid = ContentID::text(text);
        r.pos = pos;
        r.name = std::move(name);
        return r;
    }

    ClipEntry imageRow(const std::string& seed, std::optional<int64_t> tsms = std::nullopt) const {
        ClipEntry row;
        row.kind = "image";
        row.tsms = tsms.value_or(nowMs());
        // The seed takes the place of PNG data and is only used for the cid; no image file is
        // written for the row.
        row.cid = ContentID::image({{"public.png", seed}});
        row.owner = "owner-1";
        row.types = std::vector<std::string>{"public.png"};
        row.uid = "uid-image-" + seed;
        return row;
    }

    static std::vector<std::string> texts(const std::vector<ClipEntry>& rows) {
        std::vector<std::string> result;
        // Rows without text, such as those of imageRow, become "?", so positions still match the
        // input.
        for (const ClipEntry& row : rows) result.push_back(row.text.value_or("?"));
        return result;
    }
};

}  // namespace varnoli::test
