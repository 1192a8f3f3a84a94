#pragma once
#include "Platform/FrontmostApplication.h"
#include "Platform/Geometry.h"
#include "tebrin/Dictation/Dictionary/QuickRegisterPanel.h"
#include "tebrin/Dictation/Dictionary/QuickRegisterWriting.h"

#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTimer;
class QWidget;

namespace varnoli {

class AppPanel;
class QuickRegisterBox;
class QuickRegisterFlowView;
class QuickRegisterLabel;
class QuickRegisterLink;
class QuickRegisterPill;
class QuickRegisterWordsView;

// The views of the panel, made with the controller; the panel's window takes them when it is built.
struct QuickRegisterViews {
    QuickRegisterLabel *titleLabel, *sourceLabel;
    QuickRegisterPill *olderButton, *newerButton;
    QuickRegisterLink* dictionaryLink;
    QuickRegisterBox *wordsCard, *misheardBox;
    QuickRegisterWordsView* words;
    QScrollArea* wordsScroll;
    QuickRegisterLabel *hintLabel, *misheardLabel;
    QLineEdit* field;
    QuickRegisterPill* registerButton;
    QuickRegisterFlowView* candidateFlow;
    QuickRegisterLabel *afterLabel, *warnLabel;
    QCheckBox* optIn;
    QuickRegisterFlowView* keyFlow;
    QWidget *body, *doneRow;
    QuickRegisterLabel* doneLabel;
    QuickRegisterPill* undoButton;
};

// The Quick Register panel: the recent dictations as words to pick, the spelling to register with
// its candidates, what the registration will do, the done row with undo. One per opening, main
// thread only; it reads and writes dictionaries only through its hooks.
class QuickRegisterController final : public QuickRegisterPanel {
public:
    // `frontmost` (may be null) names the window that had the keyboard, to give it back at close.
    explicit QuickRegisterController(QuickRegisterSetup setup, FrontmostApplication* frontmost = nullptr);
    ~QuickRegisterController() override;

    // QuickRegisterPanel
    QuickRegisterHooks& hooks() override { return hooks_; }
    void show() override { show(std::nullopt); }
    void bringToFront() override;
    bool hasWindow() const override { return window_ != nullptr; }
    bool isDone() const override { return isDone_; }
    void setRecentCopies(QuickRegister::CopyIndex copies) override;
    void refresh() override;
    void close() override;

    // Shows the panel placed in the visible frame (bottom-left coordinates), else under the mouse;
    // without a frame it also comes to the front with the keyboard in its field.
    void show(std::optional<Rect> visibleFrame);

    // What the keys, clicks and buttons do.
    void pick(QuickRegister::Span span, std::optional<std::string> spelling);
    void move(int step, bool extending);
    void clicked(size_t word, bool extending);
    void nextCandidate(int step);
    void choose(size_t candidate);
    void step(int delta);  // +1 older, -1 newer
    void registerPicked();
    void undoPressed();
    void optInChanged(bool on);
    void fieldTextChanged();
    // A key of the spelling field (a Qt key and modifiers); false when the field should take it.
    bool fieldKey(int key, bool shift);

    // The state, read by the views and tests.
    const QuickRegisterSetup& setup() const { return setup_; }
    size_t itemIndex() const { return itemIndex_; }
    const std::vector<QuickRegister::Segment>& segments() const { return segments_; }
    const std::vector<std::pair<QuickRegister::Span, std::string>>& suspects() const { return suspects_; }
    std::optional<QuickRegister::Span> span() const { return span_; }
    std::optional<size_t> cursor() const { return cursor_; }
    const std::vector<QuickRegister::Candidate>& candidates() const { return candidates_; }
    int candidateIndex() const { return candidateIndex_; }
    bool ruleOptIn() const { return ruleOptIn_; }
    const std::optional<std::string>& note() const { return note_; }
    const QuickRegisterViews& views() const { return views_; }
    AppPanel* window() const { return window_; }
    std::string fieldText() const;

    // The panel's window parts, fixed sizes and texts.
    static constexpr int panelWidth = 560, columnWidth = 532, stripWidth = 516, stripMaxHeight = 146;
    static std::string sourceText(double date, double now);
    static std::string relative(double date, double now);
    double tallestHint() const;

private:
    void makeViews();
    void build();
    QWidget* makeContent();
    std::vector<QWidget*> keyHints() const;
    void place(std::optional<Rect> visibleFrame);
    void fitHeight();
    void focusField();

    void load(size_t index, bool preferFieldFix);
    void findSuspects();
    void applyResume();
    const QuickRegister::DictionaryIndex& dictionaryIndex();
    std::string language() const;
    QuickRegister::ReadingFunction readingFunction();
    std::variant<QuickRegister::Registration, QuickRegister::Refusal> currentRegistration();
    void refreshStrip();
    void refreshCandidates();
    void refreshDecision();
    void showDone(const QuickRegister::Registered& registered);
    void windowWillClose();
    void closeGivingFocusBack();
    std::function<void()> weakly(std::function<void(QuickRegisterController&)> work);

    QuickRegisterSetup setup_;
    QuickRegisterHooks hooks_;
    QuickRegister::CopyIndex recentCopies_;
    FrontmostApplication* frontmost_;
    std::optional<FrontApplication> before_;  // the application in front when the panel showed
    std::unique_ptr<Readings> ownReadings_;

    AppPanel* window_ = nullptr;
    QWidget* content_ = nullptr;  // owned by the window once it is built
    size_t itemIndex_ = 0;
    std::vector<QuickRegister::Segment> segments_;
    std::vector<std::pair<QuickRegister::Span, std::string>> suspects_;
    std::optional<QuickRegister::Span> span_;
    std::optional<size_t> cursor_;
    bool ruleOptIn_ = false;
    std::vector<QuickRegister::Candidate> candidates_;
    int candidateIndex_ = -1;
    std::map<std::string, QuickRegister::DictionaryIndex> indexes_;
    bool isDone_ = false;
    std::optional<QuickRegister::Undoable> undoable_;
    QPointer<QTimer> closeTimer_;
    std::optional<std::string> finishMessage_;
    std::optional<std::string> note_;
    bool composing_ = false;  // the input method holds uncommitted text in the field

    QuickRegisterViews views_{};
    std::optional<Rect> placedArea_;
    bool parksOnClose_ = false;
    bool closed_ = false;
    double heightFloor_ = 0;
    std::shared_ptr<QuickRegisterController*> self_;
};

}  // namespace varnoli
