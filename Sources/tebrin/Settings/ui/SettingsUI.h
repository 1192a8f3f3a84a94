#pragma once
#include "tebrin/Settings/ui/SettingsCardRow.h"
#include "tebrin/Settings/ui/SettingsFormWidgets.h"

#include <QScrollArea>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTabBar;

namespace varnoli {

class SettingsCard;

// A window of the settings family: managed for the activation policy, tracked for window levels,
// its pop-ups, spin boxes and sliders turned by the wheel only when focused (WheelGuard),
// and closed by Escape unless closesOnEscape is off (Escape never reaches the content either way).
class SettingsPanel : public QWidget {
public:
    explicit SettingsPanel(QWidget* parent = nullptr);
    bool closesOnEscape = true;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The small "i" button that explains a setting in a popover.
class SettingsInfoButton : public QToolButton {
public:
    SettingsInfoButton(const QString& detail, const QString& accessibilityLabel, QWidget* parent = nullptr);
    QString detail;
    QWidget* detailPopover() const { return popover_; }
    void showDetail();

private:
    QWidget* popover_;
};

// The document of a scrolling settings page.
class VarnoliFlippedView : public QWidget {
public:
    using QWidget::QWidget;
};

// The scroll view of one settings pane; the window sizes itself from its document.
class SettingsPane : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
};

// A warning inside a pane: a triangle, a headline, a caption and an optional button.
class InlineCallout : public QWidget {
public:
    struct Action {
        QString title;
        std::function<void()> run;
    };
    InlineCallout(const QString& message, const QString& detail, std::optional<Action> action, double contentWidth,
                  QWidget* parent = nullptr);
    void applyWrapWidths(double width);

    QLabel* symbol;
    QLabel* messageLabel;
    QLabel* detailLabel;
    QPushButton* button = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// A titled card with a chevron that shows or hides the content under it.
class SettingsDisclosureGroup : public QWidget {
public:
    SettingsDisclosureGroup(const QString& title, QWidget* content, bool isExpanded, QWidget* parent = nullptr);
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    void handleToggle();

    QWidget* content;
    QToolButton* chevron;
    SettingsCard* card;
    std::function<void(bool)> onExpandedChanged;

private:
    bool expanded_ = false;
};

// The integer row of the dictation panes: the number row with a 64-point field whose placeholder
// is the default value.
class VarnoliNumberRow : public NumberRow {
public:
    VarnoliNumberRow(int64_t minimum, int64_t maximum, int64_t step, const QString& unit, int64_t defaultValue,
                     const QString& toolTip, std::function<void(int64_t)> commit);
};

// A number with one decimal: typed values are read, rounded to a tenth and clamped when editing ends.
class DecimalRow : public QObject {
public:
    DecimalRow(double minimum, double maximum, double step, const QString& unit, double defaultValue,
               const QString& toolTip, std::function<void(double)> commit);
    QWidget* container;
    QLineEdit* field;
    SettingsStepper* stepper;
    const double minValue, maxValue;
    std::function<void(double)> commit;
    void setValue(double value);

private:
    void show(double value);
    void endEditing();
    double committed_;
};

// A slider between two end labels that commits when the user lets go.
class SliderRow : public QObject {
public:
    SliderRow(double minimum, double maximum, const QString& minLabel, const QString& maxLabel, int width,
              const QString& toolTip, std::function<void(double)> commit);
    QWidget* container;
    QSlider* slider;
    QLabel* minLabel;
    QLabel* maxLabel;
    std::function<void(double)> commit;
    void setEnabled(bool enabled);
    double value() const;
    void setValue(double value);

private:
    double minimum_, maximum_;
};

// The builders every settings page is made of.
namespace SettingsUI {
inline constexpr const char* captionIdentifier = "settings.caption";

QLabel* caption(const QString& text);
QWidget* horizontal(const std::vector<QWidget*>& views, int spacing);
QWidget* wrappingRow(const std::vector<QWidget*>& views, double width, int spacing);
SettingsPane* pane(const std::vector<QWidget*>& views);
QWidget* keyboardSection(const QString& title, const std::optional<QString>& detail, const std::vector<QWidget*>& views);
QPushButton* button(const QString& title, std::function<void()> action);
// A key recorder's button reads in the highlight colour while it listens; otherwise it takes the
// window's colours, so a switch to dark while the window is open reaches it too.
void showRecording(QAbstractButton* button, bool recording);
double labelWidth(const std::vector<QString>& titles);
double formLabelWidth(const std::vector<QString>& titles, const QString& suffix);
QTabBar* addRemoveControl(const QString& addTip, const QString& removeTip, std::function<void(int segment)> action);
QPlainTextEdit* textEditor(int height);
QLineEdit* textField(int width, const QString& placeholder, const QString& identifier);
QComboBox* comboBox(int width, const QString& placeholder, const QString& identifier);
// A window-modal warning over `window`: the destructive confirm button first (Return does not
// choose it), cancel second (Escape), an optional checkbox. The completion gets (confirmed,
// checkbox on). Returns the sheet, shown and not yet answered.
QMessageBox* confirmationSheet(QWidget& window, const QString& message, const QString& informativeText,
                               const QString& confirmTitle, const QString& cancelTitle,
                               std::optional<std::pair<QString, bool>> checkbox,
                               std::function<void(bool confirmed, bool checkboxOn)> completion);
// A list's key commands: `action` runs when one of the keys is pressed while the list (or one of
// its children) has the keyboard.
void onKeys(QWidget& list, const std::vector<int>& qtKeys, std::function<void()> action);
// The wait of a TrailingDebounce on the Qt event loop.
std::function<std::function<void()>(std::function<void()>, double)> mainLoopWait();
}  // namespace SettingsUI

}  // namespace varnoli
