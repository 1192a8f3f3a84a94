#pragma once
#include "tebrin/Dictation/Dictionary/CorrectionPairs.h"
#include "tebrin/Dictation/Dictionary/DictionaryDocument.h"
#include "tebrin/Home/HomeSnapshot.h"
#include "tebrin/Home/HomeVoiceKey.h"
#include "tebrin/Settings/Config.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace varnoli {

class AppWindow;
class HomeBandBox;
class HomeButton;
class HomeRootView;

// The home window: the voice key, today's figures or the guide to a first dictation, four action
// tiles and the band, rebuilt from a snapshot whenever it shows or something it shows changed.
// Every click becomes one of its callbacks. Main thread.
class HomeWindowController {
public:
    static constexpr int contentWidth = 900, contentHeight = 432;

    // One line of the first-dictation guide: shown as it stands, or with the key as a chip.
    struct Step {
        bool withKey = false;
        std::string text;
        bool operator==(const Step&) const = default;
    };
    enum class MoreItem { speakToTranslate, readImageText };
    struct MoreEntry {
        MoreItem item;
        std::string titleKey;
        std::string tab;
    };
    // What the band shows; none: the band is hidden.
    struct Band {
        bool warm = false;
        std::string sourceKey;
        std::string message;  // plain text
        std::optional<std::pair<size_t, size_t>> boldRange;  // bytes of `message` drawn semibold
        std::vector<std::pair<std::string, int>> buttons;    // title key and style of each
    };
    struct Registered {
        CorrectionPairs::Record record;
        DictionaryDocument before;
        VoiceEditDictionary::Plan plan;
    };

    HomeWindowController();
    ~HomeWindowController();

    std::function<HomeSnapshot()> snapshot = [] { return HomeSnapshot{}; };
    std::function<Config()> config = [] { return Config::current(); };
    std::optional<HomeSnapshot> snapshotOverride;
    std::optional<bool> appStoreOverride;
    // Lays out without placing or showing the window (tests).
    bool layoutOnly = false;

    std::function<void(std::optional<std::string> tab)> onOpenSettings;
    std::function<void(bool dictationOnly)> onOpenPopup;
    std::function<void()> onAddWord, onPasteLast, onShowAllStickyNotes, onRestoreClosedStickyNotes, onOpenStickySettings,
        onResumeHistory;
    std::function<DictionaryDocument(const std::string& language)> loadDictionary;
    std::function<bool(const DictionaryDocument&, const std::string& language)> saveDictionary;
    CorrectionPairStore* pairStore = nullptr;
    std::function<void()> beep;

    void show();
    void rebuild();
    bool isVisible() const;
    AppWindow* window() const;
    HomeRootView& root() const { return *root_; }
    const HomeSnapshot& shown() const { return shown_; }
    const std::optional<Registered>& registered() const { return registered_; }
    bool copiedLast() const { return copiedLast_; }

    // Actions (the window's controls send them).
    void handleSettings();
    void handleDictionary();
    void handlePins();
    void handleDictationHistory();
    void handleTile(int tag);
    void handleResume();
    void handleLater();
    void handleRegister();
    void handleUndoRegister();
    void handleMoreItem(int tag);
    void windowWillClose();
    void stickyBoardDidChange();

    bool appStore() const { return appStoreOverride.value_or(false); }
    std::vector<MoreEntry> moreItems() const;
    static std::vector<Step> guide(const std::optional<HomeVoiceKey::Gesture>& gesture);
    // The tile's key text: none for an unset, single-key or gesture trigger.
    static std::optional<std::string> triggerKeyText(const std::string& trigger);
    static std::string comboKeyText(int64_t keyCode, int64_t modifiers);
    // The band for what is shown now.
    Band band() const;
    // The suggestion's message: the template's marks filled with the words as text.
    static Band suggestionMessage(const std::string& format, const CorrectionPairs::Record& record);
    static int savedMinutes(double seconds);
    static QString decimal(int64_t number);

private:
    void build();
    void placeTools(const Config& config);
    void placeFigures(const HomeVoiceKey& key, int right);
    void placeGuide(const HomeVoiceKey& key, int right);
    void placeTiles(const Config& config);
    void placeBand();
    void closeWindow();
    void forgetSuggestion();

    QPointer<AppWindow> window_;
    HomeRootView* root_;
    HomeSnapshot shown_;
    int tilesHeight_ = 0;  // the row of tiles, as high as its tallest (placed before the band)
    QPointer<HomeButton> moreButton_;
    std::optional<Registered> registered_;
    bool copiedLast_ = false;
};

}  // namespace varnoli
