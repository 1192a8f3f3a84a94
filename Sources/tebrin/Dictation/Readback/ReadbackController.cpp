/*
 * Decides whether a delivered text is read aloud and keeps the Stop Reading row in step with the
 * speaker. The row's visibility is recomputed from the speaker after each start, stop and change
 * it reports, so no second flag can drift from it.
 */
#include "tebrin/Dictation/Readback/ReadbackController.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Readback/ReadbackVoices.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>

namespace varnoli {

ReadbackController::ReadbackController(MainQueue& main) : main_(main), speaker_(main) {
    // A reading that ended by itself hides the row the next time anyone looks.
    speaker_.onChanged = [this] {
        refreshMenuItems();
        if (onSpeakingChanged) onSpeakingChanged();
    };
}

bool ReadbackController::loadVoicesInBackground(const Config& config) {
    return config.readback && Readback::loadVoicesInBackground(false, main_);
}

int ReadbackController::buildMenuItems(std::vector<StatusMenuRow>& rows, size_t at) {
    StatusMenuRow row;
    row.id = rowId;
    row.title = L10n::localized("dictation.readback.menu.stop");
    row.symbol = "speaker.slash";
    row.visible = false;
    row.action = [this] { stopReading(); };
    // A position past the end appends: 9 in a list of 4 rows inserts at 4.
    rows.insert(rows.begin() + std::ptrdiff_t(std::min(at, rows.size())), std::move(row));
    // The list stays the caller's and must outlive its use here. The row is found again by id each
    // time, as its position may change.
    rows_ = &rows;
    refreshMenuItems();
    return 1;
}

void ReadbackController::refreshMenuItems() {
    if (!rows_) return;
    auto row = std::find_if(rows_->begin(), rows_->end(), [](const StatusMenuRow& r) { return r.id == rowId; });
    if (row != rows_->end()) row->visible = speaker_.speaking();
}

bool ReadbackController::speak(Readback::Outcome outcome, const std::string& text, const Config& config) {
    // These early returns leave an earlier reading running; only speaker_.speak ends it.
    if (!config.readback || outcome != Readback::Outcome::typed) return false;
    if (trimmed(text).empty()) return false;
    const ReadbackSpeaker::Spoken spoken = speaker_.speak(text, config, [this] {
        if (onFlash) onFlash(L10n::localized("dictation.readback.flash.fetchingVoice"));
    });
    if (spoken.truncated && onFlash)
        onFlash(L10n::localized("dictation.readback.flash.stoppedAt", {std::to_string(config.readbackMaxChars)}));
    refreshMenuItems();
    if (onSpeakingChanged) onSpeakingChanged();
    return spoken.spoke;
}

void ReadbackController::stopReading() {
    // The speaker does not report a stop through onChanged, so the row and the listener are
    // updated here.
    speaker_.stop();
    refreshMenuItems();
    if (onSpeakingChanged) onSpeakingChanged();
}

}  // namespace varnoli
