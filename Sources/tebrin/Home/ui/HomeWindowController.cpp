/*
 * Fills the home window from one reading of the usage figures and the settings, and turns clicks
 * in it into calls to whoever set the callbacks. show() creates the window on first use, then
 * rebuild() discards root_'s children and places tools, key picture, figures or guide, tiles and
 * band anew. The same rebuild runs when the window becomes active, when the sticky notes change
 * while it is visible, and after the last dictation is copied. The reading stays in shown_, which
 * both the placing and the click handlers use, so a click is judged by the figures on screen.
 * Clicks that lead to settings also close the window.
 */
#include "tebrin/Home/ui/HomeWindowController.h"

#include "tebrin/Desktop/ui/ActivationPolicy.h"
#include "tebrin/Desktop/ui/AppWindow.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Desktop/ui/WindowLevels.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Home/ui/HomeColor.h"
#include "tebrin/Home/ui/HomeKeyFrameView.h"
#include "tebrin/Home/ui/HomeKit.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Input/HotkeyManager.h"
#include "tebrin/Settings/LegacyRecordKeys.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>

#include <algorithm>
#include <cmath>

namespace varnoli {
namespace {

// For text that is already localized; homeL takes a key and looks it up first.
QString homeQ(const std::string& text) { return QString::fromStdString(text); }
QString homeL(std::string_view key, const std::vector<FormatArg>& args = {}) {
    return QString::fromStdString(L10n::localized(key, args));
}

// A count in a sentence, written as people read numbers.
std::string counted(std::string_view many, std::string_view one, int64_t count) {
    // The count is passed twice: as a number beside the two sentence keys, and as text already
    // grouped by decimal(), which is what fills the sentence.
    return L10n::localizedCount(many, one, count, {HomeWindowController::decimal(count).toStdString()});
}

// Rebuilds the content whenever the window becomes the active one.
class HomeActivationWatch : public QObject {
public:
    explicit HomeActivationWatch(std::function<void()> onActivate) : onActivate_(std::move(onActivate)) {}
    // The callback runs before the window handles the event itself. Returning the base class's
    // answer, false, lets the event go on to the window; true would swallow the activation.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate) onActivate_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onActivate_;
};

}  // namespace

// root_ is made here without a parent, before there is a window, and stays the same widget for the
// controller's life; rebuild() replaces only what is inside it.
HomeWindowController::HomeWindowController() : root_(new HomeRootView) {
    root_->setFixedSize(contentWidth, contentHeight);
    beep = [] { QApplication::beep(); };
}

HomeWindowController::~HomeWindowController() {
    // Once build() has handed root_ to the window as its content, deleting the window is enough.
    // If show() was never called, root_ has no owner but this object and is deleted directly.
    if (window_) delete window_.data();
    else delete root_;
}

AppWindow* HomeWindowController::window() const { return window_.data(); }
bool HomeWindowController::isVisible() const { return window_ && window_->isVisible(); }

void HomeWindowController::build() {
    auto* window = new AppWindow;
    window_ = window;
    window->setWindowTitle(QStringLiteral("Varnoli"));
    window->setObjectName(QStringLiteral("home"));
    window->setFixedSize(contentWidth, contentHeight);
    window->setContentView(root_);
    window->onWillClose = [this] { windowWillClose(); };
    // The filter sits on the window alone, so eventFilter need not check which object it watches.
    // When the user comes back from another window, the figures are read again.
    window->installEventFilter(new HomeActivationWatch([this] { rebuild(); }));
    ActivationPolicy::manage(window);
    WindowLevels::track(window);
}

// Can be called again while the window is open: build() is skipped, the content is refreshed and
// the window comes to the front. The rebuild here doesn't rely on the one at activation, since a
// layout-only run returns before that and a window system may refuse to activate a window.
void HomeWindowController::show() {
    if (!window_) build();
    rebuild();
    // hideFromScreenCapture: X11 offers no way to keep a window out of another client's capture.
    if (layoutOnly) return;
    // Visibility has to be asked before window_->show() below, or a first opening would look like
    // a window already on screen.
    ScreenPlacement::placeUnderMouse(*window_, !window_->isVisible());
    // Paired with ActivationPolicy::restore in windowWillClose().
    ActivationPolicy::promote();
    WindowLevels::raise(window_);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void HomeWindowController::closeWindow() {
    if (window_) window_->close();
}

// ---- Building the content ----

void HomeWindowController::rebuild() {
    // Read once per rebuild and kept: handleTile() later decides by these same numbers, not by
    // newer ones the user hasn't seen.
    shown_ = snapshotOverride ? *snapshotOverride : snapshot();
    const Config settings = config();
    for (QWidget* child : root_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        // Deletion waits for the event loop because a rebuild can start inside a child's own
        // click: the tile that copies the last dictation calls handleTile(), which rebuilds.
        // Deleting that tile at once would destroy it while its click is still being handled.
        child->deleteLater();
    }
    const HomeVoiceKey key = HomeVoiceKey::make(settings);
    placeTools(settings);
    auto* figure = new HomeKeyFrameView(root_);
    figure->setObjectName(QStringLiteral("home.key"));
    figure->setKey(key);
    figure->setFrame(QRect(40, 86, int(HomeKeyFrameView::areaWidth), int(HomeKeyFrameView::areaHeight)));
    figure->lower();  // its bleed lies under the tools and the figures beside it
    int right = contentWidth - 40;
    // The history button comes before the figures because its left edge, less 16 pixels, is where
    // their column ends. Without a dictation there is no such button, and the guide gets the room
    // up to the 40 pixel margin.
    if (shown_.hasDictated) {
        auto* history = new HomeButton(homeL("home.dictationHistory"), HomeButton::Style::bordered, false,
                                       [this] { handleDictationHistory(); }, root_);
        history->setObjectName(QStringLiteral("home.dictationHistory"));
        history->move(contentWidth - 40 - history->width(), 112);
        right = history->x() - 16;
        placeFigures(key, right);
    } else {
        placeGuide(key, right);
    }
    placeTiles(settings);
    placeBand();
    // Widgets added to a parent that is already visible stay hidden until shown, so a rebuild of
    // an open window needs this pass. It takes direct children only, which leaves a More button
    // hidden inside the tools row as it is, and it passes over what placeFigures() marked
    // homeGone.
    for (QWidget* child : root_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->property("homeGone").toBool()) child->show();
}

void HomeWindowController::placeTools(const Config&) {
    auto* tools = new QWidget(root_);
    tools->setObjectName(QStringLiteral("home.tools"));
    auto* row = new QHBoxLayout(tools);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    auto add = [&](const char* title, const char* id, bool chevron, std::function<void()> action) {
        auto* button = new HomeButton(homeL(title), HomeButton::Style::text, chevron, std::move(action), tools);
        button->setObjectName(QString::fromLatin1(id));
        row->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    add("home.dictionary.title", "home.dictionary", false, [this] { handleDictionary(); });
    add("home.pins.title", "home.pins", false, [this] { handlePins(); });
    // More gets no action here, since its handler needs the button itself, which exists only once
    // add() has returned.
    HomeButton* more = add("home.more.title", "home.more", true, {});
    QObject::connect(more, &QAbstractButton::clicked, more, [this, more] {
        QMenu menu;
        const std::vector<MoreEntry> entries = moreItems();
        for (size_t i = 0; i < entries.size(); ++i)
            menu.addAction(homeL(entries[i].titleKey), [this, i] { handleMoreItem(int(i)); });
        more->setOpen(true);
        // exec() runs its own event loop until the menu closes, and a rebuild in that time can
        // replace the button. The open state is therefore cleared through moreButton_, not through
        // the captured pointer.
        menu.exec(more->mapToGlobal(QPoint(0, more->height() + 4)));
        if (moreButton_) moreButton_->setOpen(false);
    });
    // Decided before adjustSize(), because a layout gives a hidden widget no room and the row's
    // width sets its place.
    more->setVisible(!moreItems().empty());
    moreButton_ = more;
    add("home.settings.title", "home.settings", false, [this] { handleSettings(); });
    // The row is aligned to the right margin, so its width must be final before the move.
    tools->adjustSize();
    tools->move(contentWidth - 40 - tools->width(), 33);
}

void HomeWindowController::placeFigures(const HomeVoiceKey& key, int right) {
    const int left = 248, top = 76, width = right - left;
    // One line each, ending in "…" where the column is too narrow for it.
    auto label = [&](const QString& text, double size, QFont::Weight weight, const DynamicColor& color, const char* id,
                     int room) {
        // Each label first takes its natural width, then is narrowed if that exceeds the room. Its
        // width afterwards is what is really used, and the next label on the line is placed from
        // it. A room below zero, left by a wide neighbour, counts as zero.
        auto* view = new HomeTailLabel(text, HomeKit::font(size, weight), root_);
        HomeKit::setTextColor(*view, color.resolve(*root_));
        view->setObjectName(QString::fromLatin1(id));
        view->adjustSize();
        view->setMaximumWidth(std::max(room, 0));
        return view;
    };
    // Places the text's baseline, not the top of its box, so that sizes can share a line. With an
    // ascent of 54 and a baseline of 70, the box starts at 76 + 70 - 54 = 92.
    auto atBaseline = [&](QWidget* view, int baseline) { view->move(left, top + baseline - view->fontMetrics().ascent()); };

    QLabel* eyebrow = label(homeL(key.faces.empty() ? "home.figure.eyebrow.noKey" : "home.figure.eyebrow"), 13,
                            QFont::Normal, HomeColor::secondary(), "home.figure.eyebrow", width);
    atBaseline(eyebrow, 15);
    const int64_t characterCount = shown_.stats.charactersToday;
    QLabel* big = label(decimal(characterCount), 58, QFont::DemiBold, HomeColor::ink(), "home.figure.today", width);
    // The number alone would be read out without saying what it counts, so a whole sentence takes
    // its place for screen readers.
    big->setAccessibleName(QString::fromStdString(counted("home.figure.today.a11y", "home.figure.today.a11y.one", characterCount)));
    atBaseline(big, 70);
    // The thin space in front is the gap between number and unit. The singular is for exactly 1; 0
    // takes the plural. The room is what the big number left of the column.
    QLabel* unit = label(QString(QChar(0x2009)) + homeL(characterCount == 1 ? "home.unit.characters.one" : "home.unit.characters"),
                         19, QFont::DemiBold, HomeColor::ink(), "home.figure.unit", width - big->width());
    unit->move(big->x() + big->width(), top + 70 - unit->fontMetrics().ascent());

    const int minutes = savedMinutes(shown_.stats.savedSecondsToday);
    const QString savedText = minutes < 1 ? homeL("home.encourage") : homeL("home.saved", {decimal(minutes).toStdString()});
    // Under one rounded minute there is no saving to state, so an encouragement stands here,
    // without the mark and its tooltip.
    if (minutes < 1) {
        QLabel* saved = label(savedText, 14, QFont::Normal, HomeColor::text(), "home.figure.saved", width);
        saved->move(left, top + 99 - saved->height() / 2);
    } else {
        const QString tip = homeL("home.saved.tooltip");
        // A mark to find and point at: readable as text, so in the secondary colour, not the tertiary one.
        QLabel* info = label(QStringLiteral("ⓘ"), 13, QFont::Normal, HomeColor::secondary(), "home.figure.savedInfo", width);
        info->setToolTip(tip);
        info->setAccessibleName(tip);
        QLabel* saved = label(savedText, 14, QFont::Normal, HomeColor::text(), "home.figure.saved", width - 6 - info->width());
        saved->setToolTip(tip);
        saved->move(left, top + 99 - saved->height() / 2);
        info->move(saved->x() + saved->width() + 6, top + 99 - info->height() / 2);
    }

    // The week's line: today's dictations, a dot and the week's characters, cut at its end.
    QLabel* week = label(QString::fromStdString(counted("home.week.today", "home.week.today.one", shown_.stats.dictationsToday)),
                         13, QFont::Normal, HomeColor::secondary(), "home.week.today", width);
    atBaseline(week, 127);
    // The dot is read with the words around it: drawn in their colour, not a fainter one, and bold,
    // since a regular dot of this size covers no whole pixel and shows paler than its colour.
    QLabel* dot = label(QStringLiteral("   ·   "), 13, QFont::Bold, HomeColor::secondary(), "home.week.separator", width);
    dot->move(week->x() + week->width(), week->y());
    QLabel* characters = label(QString::fromStdString(counted("home.week.characters", "home.week.characters.one",
                                                              shown_.stats.charactersThisWeek)),
                               13, QFont::Normal, HomeColor::secondary(), "home.week.characters",
                               left + width - (dot->x() + dot->width()));
    characters->move(dot->x() + dot->width(), week->y());
    // With less room than a digit and "…" the week's count would tell nothing, so it is left out,
    // and the dot with it, as it would separate nothing. A property marks them because rebuild()
    // shows the children afterwards and would undo a plain hide().
    if (characters->width() < characters->fontMetrics().horizontalAdvance(QStringLiteral("0…"))) {
        dot->setProperty("homeGone", true);
        characters->setProperty("homeGone", true);
    }
}

void HomeWindowController::placeGuide(const HomeVoiceKey& key, int right) {
    const int left = 248, top = 76;
    QLabel* heading = HomeKit::plainLabel(homeL("home.first.heading"), HomeKit::font(22, QFont::DemiBold), root_);
    heading->setObjectName(QStringLiteral("home.first.heading"));
    HomeKit::setTextColor(*heading, HomeColor::text().resolve(*root_));
    heading->adjustSize();
    heading->move(left, top + 16 - heading->height() / 2);
    const std::vector<Step> steps = guide(key.gesture);
    for (size_t i = 0; i < steps.size(); ++i) {
        // The steps' centres lie 30 pixels apart, at 131, 161 and 191. Number and sentence are
        // both centred on that line, so their differing heights don't matter.
        const int centre = top + 55 + 30 * int(i);
        QLabel* number = HomeKit::plainLabel(QString::number(i + 1), HomeKit::font(14, QFont::DemiBold), root_);
        HomeKit::setTextColor(*number, HomeColor::ink().resolve(*root_));
        number->adjustSize();
        number->move(left, centre - number->height() / 2);
        const QFont font = HomeKit::font(14);
        const QColor color = HomeColor::text().resolve(*root_);
        // Steps marked withKey have the key's label set into their sentence; the others are one
        // plain run of text.
        QWidget* line = steps[i].withKey
                            ? HomeInlineKey::line(HomeInlineKey::sentence(homeL(steps[i].text), homeQ(key.label)), font, color, root_)
                            : HomeInlineKey::line({{false, homeL(steps[i].text)}}, font, color, root_);
        line->setObjectName(QStringLiteral("home.first.line%1").arg(i + 1));
        // The width is fixed first, so that adjustSize() settles the height for that width; the
        // centring below needs the final height.
        line->setFixedWidth(right - (left + 23));
        line->adjustSize();
        line->move(left + 23, centre - line->height() / 2);
    }
}

// Without a gesture no step may be marked withKey, as there is no key to name. Holding names the
// key in the second step only, while the two pressing gestures name it again in the third, where
// it is pressed to finish.
std::vector<HomeWindowController::Step> HomeWindowController::guide(const std::optional<HomeVoiceKey::Gesture>& gesture) {
    if (!gesture) return {{false, "home.first.noKey.choose"}, {false, "home.first.click"}, {false, "home.first.noKey.speak"}};
    switch (*gesture) {
    case HomeVoiceKey::Gesture::hold:
        return {{false, "home.first.click"}, {true, "home.first.hold.start"}, {false, "home.first.hold.finish"}};
    case HomeVoiceKey::Gesture::doublePress:
        return {{false, "home.first.click"}, {true, "home.first.double.start"}, {true, "home.first.press.finish"}};
    case HomeVoiceKey::Gesture::press:
        return {{false, "home.first.click"}, {true, "home.first.press.start"}, {true, "home.first.press.finish"}};
    }
    return {};
}

// Rounds to the nearest minute, halves up: 29 seconds give 0 and so the encouragement, 30 give 1,
// 90 give 2.
int HomeWindowController::savedMinutes(double seconds) { return int(std::round(seconds / 60)); }

QString HomeWindowController::decimal(int64_t number) {
    // Follows the language the app shows, which can differ from the system's. Clearing the number
    // options keeps the group separators: 12345 becomes "12,345" in English.
    QLocale locale(QString::fromStdString(L10n::currentLocale().identifier));
    locale.setNumberOptions({});  // grouped, as people read counts
    return locale.toString(qlonglong(number));
}

// No value means the tile shows its no-key text. That holds for "none" and for triggers found in
// the lists of single keys, chords or older gesture names; anything else is turned into a readable
// combination.
std::optional<std::string> HomeWindowController::triggerKeyText(const std::string& trigger) {
    auto listed = [&](const auto& keys) { return std::find(keys.begin(), keys.end(), trigger) != keys.end(); };
    if (trigger == "none" || listed(Config::singleKeys) || listed(Config::chordKeys) ||
        LegacyRecordKeys::gestureNames().contains(trigger))
        return std::nullopt;
    return HotkeyManager::displayString(trigger);
}

std::string HomeWindowController::comboKeyText(int64_t keyCode, int64_t modifiers) {
    return HotKey::combinationText(keyCode, modifiers);
}

void HomeWindowController::placeTiles(const Config& settings) {
    const bool checks = shown_.showsChecks(appStore());
    const auto kinds = HomeSnapshot::tiles(appStore());
    // Four tiles with three gaps of 12 between margins of 40. At a content width of 800 that is
    // (800 - 80 - 36) / 4 = 171, with tiles at 40, 223, 406 and 589, the last ending at 760. A
    // remainder of the division widens the right margin by up to 3 pixels.
    const int width = (contentWidth - 80 - 3 * 12) / 4;
    std::vector<HomeTile*> tiles;
    for (size_t i = 0; i < kinds.size(); ++i) {
        const HomeTileKind kind = kinds[i];
        // While checks are shown, a tile not yet used explains itself instead of giving a count.
        // Once checks are gone, every tile counts as settled.
        const bool settled = shown_.isDone(kind) || !checks;
        std::optional<std::string> key;
        std::string name, fact;
        switch (kind) {
        case HomeTileKind::history:
            name = "home.tile.history";
            key = comboKeyText(settings.hotKeyKeyCode, settings.hotKeyModifiers);
            fact = settled ? counted("home.tile.history.today", "home.tile.history.today.one", shown_.stats.copiesToday)
                           : L10n::localized("home.tile.history.about");
            break;
        case HomeTileKind::addWord:
            name = "home.tile.addWord";
            key = triggerKeyText(settings.hotkeyAddWord);
            fact = shown_.dictionaryWords > 0
                       ? counted("home.tile.addWord.count", "home.tile.addWord.count.one", shown_.dictionaryWords)
                       : L10n::localized("home.tile.addWord.about");
            break;
        case HomeTileKind::sticky:
            name = "home.tile.sticky";
            key = triggerKeyText(settings.hotkeySticky);
            fact = shown_.stickyCount > 0
                       ? L10n::localized("home.tile.sticky.onScreen", {decimal(shown_.stickyCount).toStdString()})
                       : L10n::localized("home.tile.sticky.about");
            break;
        case HomeTileKind::pasteLast:
            name = "home.tile.pasteLast";
            key = triggerKeyText(settings.hotkeyPasteLast);
            // A copy made since the window opened wins over the other two texts. "Ready" also
            // needs a dictation to exist, since a settled tile may still have nothing to copy.
            fact = copiedLast_                        ? L10n::localized("home.tile.pasteLast.copied")
                   : settled && shown_.hasDictated ? L10n::localized("home.tile.pasteLast.ready")
                                                     : L10n::localized("home.tile.pasteLast.about");
            break;
        case HomeTileKind::pins:
            name = "home.tile.pins";
            key = comboKeyText(settings.pinFilterKeyCode, settings.pinFilterModifiers);
            fact = shown_.stats.pins > 0 ? L10n::localized("home.tile.pins.count", {decimal(shown_.stats.pins).toStdString()})
                                         : L10n::localized("home.tile.pins.about");
            break;
        }
        // The tile carries its position, not its kind; handleTile() looks the kind up in the same
        // list.
        auto* tile = new HomeTile([this, i] { handleTile(int(i)); }, root_);
        tile->setObjectName(QStringLiteral("home.tile.") + QString::fromLatin1(rawValue(kind).data(), qsizetype(rawValue(kind).size())));
        // name is still a key and is localized here, while fact is finished text and must not be
        // looked up again.
        tile->show(key ? std::optional<QString>(homeQ(*key)) : std::nullopt, homeL(name), homeQ(fact),
                   checks ? std::optional<bool>(shown_.isDone(kind)) : std::nullopt);
        tiles.push_back(tile);
    }
    // The row as high as its tallest tile, so that a fact of two lines is shown whole.
    tilesHeight_ = HomeTile::tileHeight;
    // Comes after show() has given each tile its fact, on which the height depends.
    for (HomeTile* tile : tiles) tilesHeight_ = std::max(tilesHeight_, tile->heightFor(width));
    for (size_t i = 0; i < tiles.size(); ++i) tiles[i]->setGeometry(40 + int(i) * (width + 12), 236, width, tilesHeight_);
}

std::vector<HomeWindowController::MoreEntry> HomeWindowController::moreItems() const {
    // Speaking to translate needs a newer system of the other platform: only reading image text.
    return {{MoreItem::readImageText, "home.more.ocr", "history"}};
}

// ---- Actions ----

void HomeWindowController::handleSettings() {
    if (onOpenSettings) onOpenSettings(std::nullopt);
    closeWindow();
}

void HomeWindowController::handleDictionary() {
    if (onOpenSettings) onOpenSettings(std::string("dictionary"));
    closeWindow();
}

void HomeWindowController::handlePins() {
    if (onOpenSettings) onOpenSettings(std::string("pins"));
    closeWindow();
}

// Unlike the ways to settings, this leaves the home window open.
void HomeWindowController::handleDictationHistory() {
    if (onOpenPopup) onOpenPopup(true);
}

void HomeWindowController::handleTile(int tag) {
    // Checked before the cast to size_t, which would turn -1 into a huge index.
    if (tag < 0 || tag > 3) return;
    switch (HomeSnapshot::tiles(appStore())[size_t(tag)]) {
    case HomeTileKind::history:
    case HomeTileKind::pins:
        if (onOpenPopup) onOpenPopup(false);
        break;
    case HomeTileKind::addWord:
        if (shown_.hasDictated) {
            if (onAddWord) onAddWord();
        } else {
            if (onOpenSettings) onOpenSettings(std::string("dictionary"));
            closeWindow();
        }
        break;
    case HomeTileKind::sticky:
        // Open notes come first, then closed ones, then settings: with 2 open and 3 closed all
        // open ones are shown, with 0 and 3 the closed ones are restored, and with none the window
        // gives way to the notes' settings.
        if (shown_.stickyCount >= 1) {
            if (onShowAllStickyNotes) onShowAllStickyNotes();
        } else if (shown_.closedStickyCount >= 1) {
            if (onRestoreClosedStickyNotes) onRestoreClosedStickyNotes();
        } else {
            if (onOpenStickySettings) onOpenStickySettings();
            closeWindow();
        }
        break;
    case HomeTileKind::pasteLast:
        if (onPasteLast) onPasteLast();
        // Without a dictation the callback still runs, but the tile must not claim that something
        // was copied.
        if (shown_.hasDictated) {
            copiedLast_ = true;
            rebuild();
        }
        break;
    }
}

void HomeWindowController::handleMoreItem(int tag) {
    const std::vector<MoreEntry> entries = moreItems();
    if (tag < 0 || size_t(tag) >= entries.size()) return;
    if (onOpenSettings) onOpenSettings(entries[size_t(tag)].tab);
    closeWindow();
}

void HomeWindowController::windowWillClose() {
    ActivationPolicy::restore(window_);
    registered_.reset();
    // The "copied" text lasts through rebuilds but not past closing; the next opening starts with
    // the usual one.
    copiedLast_ = false;
}

void HomeWindowController::stickyBoardDidChange() {
    // A hidden window needs nothing here, as show() rebuilds before it appears.
    if (isVisible()) rebuild();
}

}  // namespace varnoli
