#pragma once
#include <QAbstractButton>
#include <QCheckBox>
#include <QLayout>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QImage;

namespace varnoli {

class SettingsCardRow;

// The small switch that stands for a settings checkbox inside a card.
class SettingsSwitch : public QAbstractButton {
public:
    explicit SettingsSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The checkbox of every on/off setting. Forms wire it like any checkbox (its `clicked` signal is
// its action); a card shows its mirror switch instead and uses its title as the row title.
// Setting the state in code moves the mirror without sending the action; flipping the mirror
// sends it once, as a click would.
class SettingsCheckbox : public QCheckBox {
public:
    explicit SettingsCheckbox(const QString& title, QWidget* parent = nullptr);

    SettingsSwitch* makeMirror();
    SettingsSwitch* mirror() const { return mirror_; }
    void setTitle(const QString& title);  // the title; tells the mirror and onTitleChange

    std::function<void(const QString&)> onTitleChange;
    std::function<void(bool)> onEnabledChange;

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void mirrorChanged();
    SettingsSwitch* mirror_ = nullptr;
};

// The geometry of a card row, as a Qt layout with height-for-width: it places the row's own
// parts, which the row computes.
class SettingsCardRowLayout : public QLayout {
public:
    explicit SettingsCardRowLayout(SettingsCardRow& row);
    void addItem(QLayoutItem*) override {}
    QLayoutItem* itemAt(int) const override { return nullptr; }
    QLayoutItem* takeAt(int) override { return nullptr; }
    int count() const override { return 0; }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    SettingsCardRow& row_;
};

// One row of a card: a title at the leading edge, controls at the trailing edge, captions under
// the title and an optional wide view under everything. When the title's longest word no longer
// fits beside the controls, the controls move under the title, and back when there is room again.
// A row without title or wide view hides itself while all it holds is hidden.
class SettingsCardRow : public QWidget {
public:
    SettingsCardRow(const std::optional<QString>& title, std::vector<QWidget*> captions, std::vector<QWidget*> controls,
                    QWidget* fullWidth = nullptr, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QWidget* fullWidthView() const { return fullWidth_; }
    const std::vector<QWidget*>& captionViews() const { return captions_; }
    const std::vector<QWidget*>& controls() const { return controls_; }
    double leadingIndent() const { return leadingIndent_; }
    bool controlsBelow() const { return controlsBelow_; }
    bool narrowControls() const { return narrowControls_; }
    bool hiddenForEmptiness() const { return hiddenForEmptiness_; }
    void setLeadingIcon(const QImage& image, double gap);
    // A width the title is given before it wraps, where the row has the room: the controls beside
    // it and the row's own width still come first.
    void setTitleFloor(int width);
    int titleFloor() const { return titleFloor_; }
    std::function<void()> onClick;

    // The parts' frames for a row of this width; `apply` also places them and records the placement.
    int arrange(int width, bool apply);
    double titleMinimumWidth() const;
    bool hasVisibleControls() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void observe(QWidget* view);
    void syncOwnVisibility();
    int controlsWidth() const;
    int controlsHeight() const;

    QLabel* title_ = nullptr;
    QLabel* icon_ = nullptr;
    std::vector<QWidget*> captions_;
    std::vector<QWidget*> controls_;
    QWidget* fullWidth_ = nullptr;
    bool narrowControls_ = true;
    double leadingIndent_ = 0;
    bool controlsBelow_ = false;
    bool hiddenForEmptiness_ = false;
    int titleFloor_ = 0;
};

// The helpers of the card kit that rows rely on.
namespace SettingsCards {
QLabel* titleLabel(const QString& text);
// The wrap widths a measurement set, to put back when it is done.
using WrapUndo = std::vector<std::pair<QLabel*, QVariant>>;
// Sets the wrap width of a label, or of the labels in a stack; whether anything changed. Given an
// undo list (a measurement, not a layout), it only notes the old widths there and tells no layout:
// a measurement that asked for a new layout each time started one measurement after another.
bool wrap(QWidget* view, double width, WrapUndo* measuring = nullptr);
void undoWraps(const WrapUndo& measuring);
double wrapWidth(const QWidget* label);  // 0 when none was set
// Pop-up buttons in a row keep their own width, never above 300 points.
void makeTrailingPopUps(QWidget* view);
// A plain label that is a caption: the caption identifier, the secondary text colour, or a font
// more than a point smaller than the standard one.
bool isCaption(const QWidget* view);
// A widget laid out as a stack: its box layout, or none.
QBoxLayout* stackLayout(const QWidget* view);
std::vector<QWidget*> arrangedSubviews(const QWidget* stack);
// Whether the view's own hidden flag is set (not whether an ancestor hides it).
bool isHiddenFlag(const QWidget* view);
}  // namespace SettingsCards

}  // namespace varnoli
