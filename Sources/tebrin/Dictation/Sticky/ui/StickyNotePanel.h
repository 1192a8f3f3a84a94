#pragma once
#include "tebrin/Dictation/HUD/ui/MovableHUDContentView.h"
#include "tebrin/Dictation/Sticky/StickyNote.h"
#include "tebrin/Settings/Config.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTextLayout;
class QTimer;

namespace varnoli {
class Pasteboard;

// One sticky note on screen: a floating panel that takes the keyboard only when clicked, with the
// note's text read-only and selectable, its time at the top, its character count at the bottom,
// hover buttons for colour and close, and a context menu. Everything that concerns the board (a
// move, a resize, a colour, keep on top, close) is reported through a callback.
class StickyNotePanel {
public:
    static constexpr const char* windowIdentifier = "jp.varnoli.stickyNote";

    // Lengths of the face at scale s, in points.
    struct Layout {
        double margin, inset, gap, lineHeight, buttonSize, buttonInset, buttonGap;
        explicit Layout(const PreviewHUDGeometry::Metrics& metrics);
    };

    class ContentView;

    StickyNotePanel(const StickyNote& note, const Rect& frame, const Config& config);
    ~StickyNotePanel();

    const std::string id;
    const std::string text;
    const double createdAt;
    std::string colorPreset;
    std::optional<HUDColorLook> customColors;
    bool pinned = false;
    std::function<void()> onGeometryChanged;
    std::function<void()> onAppearanceChanged;
    std::function<void()> onCloseRequested;

    HUDPanelFactory::Panel& panel() { return *panel_; }
    ContentView* content() const { return content_; }
    Rect frame() const;
    void setFrame(const Rect& frame);
    bool isVisible() const;
    void orderFrontRegardless();
    void orderOut();
    // Removes the face from the window (a closed note's panel keeps nothing of it).
    void detachContent();
    void setPasteboard(Pasteboard* pasteboard);
    double backgroundOpacity() const { return backgroundOpacity_; }
    void setBackgroundOpacity(double opacity);

    // Resizes the window to its text, keeping the top edge.
    void fitHeightToText();
    void apply(const std::string& preset);
    void rebuildContent();
    // The short flash before a note the limit pushed out goes: ends ordered out, then `completion`.
    void flashAndClose(std::function<void()> completion);

    static PreviewHUDGeometry::Style style(const std::string& preset, const std::optional<HUDColorLook>& custom,
                                           const Config& config);
    // The text's height at a width, in the note's font at scale s.
    static double textHeight(const std::string& text, double width, double scale);
    static double lineHeight(double scale);

private:
    void wireFace();
    void applyLevel();

    Config config_;
    PreviewHUDGeometry::Metrics metrics_;
    double backgroundOpacity_ = 1;
    Pasteboard* pasteboard_ = nullptr;
    std::unique_ptr<HUDPanelFactory::Panel> panel_;
    ContentView* content_ = nullptr;
    QTimer* flashTimer_ = nullptr;
};

// The face: a movable HUD view resizable in width only.
class StickyNotePanel::ContentView : public MovableHUDContentView {
public:
    ContentView(PreviewHUDGeometry::Metrics metrics, PreviewHUDGeometry::Style style, const std::string& text,
                double createdAt);
    ~ContentView() override;

    std::function<void()> onCloseClicked;
    std::function<void(const std::string&)> onColorChosen;
    std::function<void()> onPinToggled;
    std::function<bool()> isPinned;
    Pasteboard* pasteboard = nullptr;
    double backgroundOpacity = 1;

    const std::string& noteText() const { return noteText_; }
    // The selectable text view, made when first needed (the pointer over the note, a text too
    // long for the note, or a caller): until then the face draws the text itself.
    QPlainTextEdit* textView();
    bool hasTextView() const { return textView_ != nullptr; }
    QLabel* timestamp() const { return timestamp_; }
    QLabel* characters() const { return characters_; }
    // None until the first copy, and until the pointer first comes over the note.
    QLabel* copiedBadge() const { return copiedBadge_; }
    QPushButton* closeButton() const { return closeButton_; }
    QPushButton* colorButton() const { return colorButton_; }

    // The selection, or the whole note without one, on the clipboard; the text copied.
    std::string copySelectionOrAll();
    void copyAll();
    void flashCopied();
    // The note's menu: colour, keep on top, copy, close.
    QMenu* noteMenu(QWidget* parent);
    QCursor interiorCursor() const override { return Qt::ArrowCursor; }
    // The localized count of characters, line breaks not counted.
    static std::string characterCount(const std::string& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutFace();
    QRect textRect() const;
    double layOutText(int width);
    void paintText(QPainter& painter);
    QLabel* makeLabel(double alpha);
    void makeHoverButtons();
    void makeCopiedBadge();
    void addPresetRows(QMenu& menu);
    void writeToPasteboard(const std::string& text);

    std::string noteText_;
    QPlainTextEdit* textView_ = nullptr;
    std::vector<std::unique_ptr<QTextLayout>> laidOut_;
    int laidOutWidth_ = -1;
    double laidOutHeight_ = 0;
    QLabel* timestamp_;
    QLabel* characters_;
    QLabel* copiedBadge_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QPushButton* colorButton_ = nullptr;
    QTimer* badgeFade_ = nullptr;
};

}  // namespace varnoli
