// The home window as the delegate wires it: its snapshot of the history, the sticky-note board,
// the dictionary and the first steps; what each of its clicks does; the learned word it offers.
#include "Platform/Clock.h"
#include "Platform/MainQueue.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Dictionary/DictionaryLearning.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Dictation/Service/DictationSettings.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/History.h"
#include "tebrin/Home/ui/HomeWindowController.h"
#include "tebrin/Popup/ui/PopupController.h"
#include "tebrin/Shell/AppDelegate.h"

#include <algorithm>
#include <map>

namespace varnoli {
namespace {

// The first subtag of a language setting, lower-cased; empty when there is none.
std::string homeLanguage(const std::string& setting) {
    // " EN_us " becomes "en_us", then "en-us", and the cut at the dash leaves "en". Leading dashes
    // are skipped first, so "-en" also gives "en", and a setting made of dashes alone gives an
    // empty string.
    std::string text = lowercasedASCII(trimmed(setting));
    std::replace(text.begin(), text.end(), '_', '-');
    size_t start = text.find_first_not_of('-');
    if (start == std::string::npos) return "";
    // Without a further dash, find returns npos; the length is then far longer than the text, and
    // substr stops at the end.
    return text.substr(start, text.find('-', start) - start);
}

}  // namespace

// Goes once through the stored pairs and keeps the best one worth offering: seen at least twice,
// not put off, and not already covered by the dictionary of its language. Nothing is offered when
// learning is switched off or there is no store.
std::optional<CorrectionPairs::Record> AppDelegate::homeSuggestion(const Config& config, CorrectionPairStore* store,
                                                                   double now) {
    if (!config.learnFromCorrections || !store) return std::nullopt;
    std::map<std::string, std::vector<DictionaryEntry>> dictionaries;
    // Loads each language once per call. The key is the language as the record spells it, so "en"
    // and "en-US" are two loads. The returned reference stays good while other languages are
    // added, because std::map does not move its elements.
    auto entries = [&](const std::string& language) -> const std::vector<DictionaryEntry>& {
        auto found = dictionaries.find(language);
        if (found != dictionaries.end()) return found->second;
        const std::string subtag = homeLanguage(language);
        std::vector<DictionaryEntry> loaded;
        // An empty or "auto" language has no dictionary to load; its pairs are planned against an
        // empty list, which is cached too.
        if (!subtag.empty() && subtag != "auto") loaded = DictionaryStore::load(language).entries;
        return dictionaries.emplace(language, std::move(loaded)).first->second;
    };
    std::optional<CorrectionPairs::Record> best;
    for (const CorrectionPairs::Record& record : store->pairs().records) {
        if (record.count < 2) continue;
        // A pair put off comes back when the time has passed and it was seen again after it. With
        // laterUntil 1000 and now 1500, a pair last seen at 900 stays hidden and one last seen at
        // 1200 returns.
        if (record.laterUntil && !(now >= *record.laterUntil && record.lastSeen > *record.laterUntil)) continue;
        const std::vector<DictionaryEntry>& held = entries(record.language);
        const auto plan = VoiceEditDictionary::plan({record.correct, record.misheard}, true, held);
        // A plan that points at an entry inside the loaded list means there is nothing new to
        // offer. The index is checked against that list before the pair is dropped.
        if (const auto* existing = std::get_if<VoiceEditDictionary::Existing>(&plan); existing && existing->index < held.size())
            continue;
        // The higher count wins, and equal counts go to the pair seen later. Of count 3 seen at
        // 100, count 5 seen at 50 and count 5 seen at 80, the last is kept; on a full tie the
        // earlier record stays.
        if (!best || record.count > best->count || (record.count == best->count && record.lastSeen > best->lastSeen))
            best = record;
    }
    return best;
}

// The cast gives null both when there is no learning object and when it is of another type, and
// homeSuggestion takes null as nothing to offer. The store still belongs to the learning object.
CorrectionPairStore* AppDelegate::correctionPairs() {
    auto* learning = dynamic_cast<DictionaryLearning*>(dictation->learning.get());
    return learning ? &learning->pairStore() : nullptr;
}

// Works from one reading of the configuration, the clock and the history, so the figures in a
// snapshot agree with each other. Fields whose source is absent, such as the sticky-note counts,
// keep their defaults.
HomeSnapshot AppDelegate::homeSnapshot() {
    const Config config = Config::current();
    const std::string language = homeLanguage(config.spokenLanguage);
    const double now = services_.clock->now();
    const std::shared_ptr<const History::Listing> rows = history().snapshot();
    HomeSnapshot snapshot;
    if (dictation->stickyNotes) {
        snapshot.stickyCount = int(dictation->stickyNotes->notes.notes().size());
        snapshot.closedStickyCount = int(dictation->stickyNotes->notes.trash().size());
    }
    // The language is already cut to its first subtag, so a setting of "en-US" counts the words of
    // the "en" dictionary.
    if (DictionaryStore::isConcreteRecognitionLanguage(language))
        snapshot.dictionaryWords = int(DictionaryStore::load(language).entries.size());
    snapshot.historyPaused = config.historyPaused;
    // Starting from now makes the age of the installation 0 when there is no preferences store to
    // read a date from.
    double installed = now;
    if (PreferencesStore* defaults = Config::resolvedDefaults().store) {
        snapshot.used = HomeFirstSteps::used(*defaults);
        installed = HomeFirstSteps::installDate(*defaults, Paths::resolvedHome().home, now);
    }
    snapshot.suggestion = homeSuggestion(config, correctionPairs(), now);
    snapshot.stats = HomeStats::make(*rows, now);
    // The listing holds pointers, so an empty row is passed over before it is looked into.
    snapshot.hasDictated = std::any_of(rows->begin(), rows->end(), [](const auto& row) { return row && isDictationRow(*row); });
    snapshot.withinFirstDays = now - installed < HomeSnapshot::firstDaysSeconds;
    return snapshot;
}

// The callbacks that need the delegate reach it through a weak pointer and do nothing, or give a
// default, once it is gone. Each call adds another history observer and another layer around
// onCountChanged, so it must run once per delegate; home() sees to that.
std::unique_ptr<HomeWindowController> AppDelegate::makeHome() {
    auto controller = std::make_unique<HomeWindowController>();
    HomeWindowController& home = *controller;
    home.config = [weak = std::weak_ptr<AppDelegate*>(self_)] {
        auto self = weak.lock();
        return self && *self && (*self)->dictationSettings_ ? (*self)->dictationSettings_->config() : Config::current();
    };
    home.snapshot = [weak = std::weak_ptr<AppDelegate*>(self_)] {
        auto self = weak.lock();
        return self && *self ? (*self)->homeSnapshot() : HomeSnapshot{};
    };
    home.onAddWord = weakly([](AppDelegate& d) { d.runDictationCommand("add_word"); });
    home.onPasteLast = weakly([](AppDelegate& d) { d.pasteLastDictation(); });
    home.onResumeHistory = weakly([](AppDelegate& d) {
        // The command behind this is a toggle, so the state is read again at the click: if the
        // history was resumed elsewhere meanwhile, toggling would pause it.
        if (Config::current().historyPaused) d.toggleHistoryPaused();
    });
    home.onOpenSettings = [weak = std::weak_ptr<AppDelegate*>(self_)](std::optional<std::string> tab) {
        if (auto self = weak.lock(); self && *self) (*self)->openSettings(tab, false);
    };
    home.onOpenPopup = [weak = std::weak_ptr<AppDelegate*>(self_)](bool dictationOnly) {
        auto self = weak.lock();
        if (!self || !*self) return;
        // The configuration is read again before either popup is shown. dictationOnly reaches the
        // popup controller alone; the fallback is shown without that filter.
        Config::reload();
        if (PopupController* popup = (*self)->popupController()) popup->show(dictationOnly);
        else (*self)->popup->show();
    };
    home.onShowAllStickyNotes = weakly([](AppDelegate& d) {
        if (d.dictation->stickyNotes) d.dictation->stickyNotes->notes.showAll();
    });
    home.onRestoreClosedStickyNotes = weakly([](AppDelegate& d) {
        if (!d.dictation->stickyNotes) return;
        d.dictation->stickyNotes->notes.restoreAllFromTrash();
        // The restored notes change both the status menu and the counts in the home window, so
        // both are refreshed here.
        d.dictation->stickyNotes->refreshMenuItems(d.services_.clock->now());
        if (d.home_ && d.home_->isVisible()) d.home_->rebuild();
    });
    home.onOpenStickySettings = weakly([](AppDelegate& d) { d.openSettings(std::string("stickyNotes"), false); });
    home.loadDictionary = [](const std::string& language) { return DictionaryStore::load(language); };
    home.saveDictionary = [](const DictionaryDocument& document, const std::string& language) {
        // save answers with a value when something went wrong, so the result is turned round: true
        // means saved.
        return !DictionaryStore::save(document, language).has_value();
    };
    home.pairStore = correctionPairs();
    // Every change of the history refreshes an open window, on the main thread.
    history().addObserver([weak = std::weak_ptr<AppDelegate*>(self_), main = services_.mainQueue] {
        // The delegate is looked up inside the posted job rather than in the observer, so a
        // delegate that goes away in between is noticed. A hidden window is left as it is.
        main->post([weak] {
            auto self = weak.lock();
            if (self && *self && (*self)->home_ && (*self)->home_->isVisible()) (*self)->home_->rebuild();
        });
    });
    if (dictation->stickyNotes) {
        // The handler already in place is copied into the new one before it is overwritten, and it
        // runs first; without it the earlier listener would stop hearing of changes.
        dictation->stickyNotes->onCountChanged = [previous = dictation->stickyNotes->onCountChanged, weak = std::weak_ptr<AppDelegate*>(self_)] {
            if (previous) previous();
            auto self = weak.lock();
            if (self && *self && (*self)->home_) (*self)->home_->stickyBoardDidChange();
        };
    }
    return controller;
}

// Makes the window on first use and keeps it, which also keeps the observers of makeHome from
// being added twice.
HomeWindowController& AppDelegate::home() {
    if (!home_) home_ = makeHome();
    return *home_;
}

}  // namespace varnoli
