/*
 * Works out which settings each pane's restore-defaults covers and puts listed settings back to
 * their defaults. The pane lists come from the reset column of ConfigSettings.inc, expanded into a
 * table at compile time and filtered once per pane. A caller passes such a list to resetting,
 * which changes a copy and leaves its input alone.
 */
#include "tebrin/Settings/SettingsReset.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/ConfigFields.h"
#include "tebrin/Settings/DictionaryLanguage.h"

#include <optional>
#include <variant>

namespace varnoli::SettingsReset {
using K = Config::Key;

Config resetting(const std::vector<Config::Key>& keys, const Config& config) {
    Config result = config;
    const Config defaults;
    const auto& fields = config_fields::dictationFields();  // in the order of Config::Key
    for (Config::Key key : keys) {
        // These two defaults depend on the interface language. It is read from config, not from
        // result, so the order of the keys makes no difference.
        if (key == K::spokenLanguage || key == K::dictionaryTargetLanguage) {
            std::string language = DictionaryStore::canonicalLanguage(L10n::resolve(config.language));
            (key == K::spokenLanguage ? result.spokenLanguage : result.dictionaryTargetLanguage) = language;
            continue;
        }
        // The key's numeric value is the index into fields, so both orders must match; at() throws
        // for a key beyond the table. The generic lambda copies a member of whatever type the
        // variant holds.
        std::visit([&](auto member) { result.*member = defaults.*member; }, fields.at(size_t(key)).member);
    }
    return result;
}

namespace {

enum class Pane { general, appearance, hotkeys, dictation, formatting, dictionary, translation, stickyNotes };

// The panes whose restore-defaults return a setting: its own, and a second one that shows it too.
struct ResetPanes {
    // An empty optional equals no pane, so a row marked never ends up in no list.
    std::optional<Pane> own;
    std::optional<Pane> also;
};

// The names of the rows' reset column.
namespace panes {
constexpr ResetPanes never{};
constexpr ResetPanes general{Pane::general, {}};
constexpr ResetPanes appearance{Pane::appearance, {}};
constexpr ResetPanes hotkeys{Pane::hotkeys, {}};
constexpr ResetPanes dictation{Pane::dictation, {}};
constexpr ResetPanes formatting{Pane::formatting, {}};
constexpr ResetPanes dictionary{Pane::dictionary, {}};
constexpr ResetPanes translation{Pane::translation, {}};
constexpr ResetPanes stickyNotes{Pane::stickyNotes, {}};
constexpr ResetPanes hotkeysAndTranslation{Pane::hotkeys, Pane::translation};
constexpr ResetPanes hotkeysAndStickyNotes{Pane::hotkeys, Pane::stickyNotes};
}  // namespace panes

struct ResetRow {
    K key;
    ResetPanes panes;
};

// The reset column must name one of the constants in panes, or the expansion does not compile.
constexpr ResetRow resetRows[] = {
#define DICTATION_SETTING(key, preferenceKey, member, type, reset, rule, value) {K::key, panes::reset},
#include "tebrin/Settings/ConfigSettings.inc"
};

// A pane's own settings in the record's order, then those it shares with the hotkeys pane.
std::vector<K> paneKeys(Pane pane) {
    // Two passes put shared keys last: a hotkeysAndTranslation row ends the translation list but
    // keeps its table position in the hotkeys list.
    std::vector<K> keys;
    for (const ResetRow& row : resetRows)
        if (row.panes.own == pane) keys.push_back(row.key);
    for (const ResetRow& row : resetRows)
        if (row.panes.also == pane) keys.push_back(row.key);
    return keys;
}

// Made once per pane.
template <Pane pane>
const std::vector<K>& keysOf() {
    // Each pane instantiates its own static, filled on the first call; the returned reference
    // stays valid until the program exits.
    static const std::vector<K> keys = paneKeys(pane);
    return keys;
}

}  // namespace

const std::vector<Config::Key>& generalPaneResetKeys() { return keysOf<Pane::general>(); }
const std::vector<Config::Key>& appearancePaneResetKeys() { return keysOf<Pane::appearance>(); }
const std::vector<Config::Key>& hotkeysPaneResetKeys() { return keysOf<Pane::hotkeys>(); }
const std::vector<Config::Key>& dictationPaneResetKeys() { return keysOf<Pane::dictation>(); }
const std::vector<Config::Key>& formattingPaneResetKeys() { return keysOf<Pane::formatting>(); }
const std::vector<Config::Key>& dictionaryPaneResetKeys() { return keysOf<Pane::dictionary>(); }
const std::vector<Config::Key>& translationPaneResetKeys() { return keysOf<Pane::translation>(); }
const std::vector<Config::Key>& stickyNotesPaneResetKeys() { return keysOf<Pane::stickyNotes>(); }

}  // namespace varnoli::SettingsReset
