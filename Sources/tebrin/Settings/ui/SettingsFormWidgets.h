#pragma once
#include <QScrollArea>
#include <QSlider>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace varnoli {

// The up/down arrows beside a number field.
class SettingsStepper : public QWidget {
public:
    SettingsStepper(double minimum, double maximum, double increment, QWidget* parent = nullptr);
    double value() const { return value_; }
    void setValue(double value);  // clamped, no wrapping; tells nobody
    void stepBy(int steps);       // as a click on an arrow: tells onStep
    double minimum, maximum, increment;
    std::function<void()> onStep;

private:
    double value_;
};

// An integer entry: a field, a stepper and a unit. Typed text is read strictly when editing ends
// (blanks around it allowed) and clamped to the range; text that is not a number shows the last
// accepted value again and commits nothing.
class NumberRow : public QObject {
public:
    NumberRow(int64_t minimum, int64_t maximum, int64_t initial, int64_t step, const QString& unit,
              std::function<void(int64_t)> commit, int fieldWidth = 60);

    QWidget* container;
    QLineEdit* field;
    SettingsStepper* stepper;
    const int64_t minValue, maxValue;
    std::function<void(int64_t)> commit;
    int64_t committedValue() const { return committed_; }
    void setValue(int64_t value);  // shown, not committed
    // Shows no number, only the placeholder, until one is typed or stepped to; a field left
    // empty stays so and commits nothing.
    void showBlank(const QString& placeholder);
    void handleStepper();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textChanged();
    void endEditing();
    void show(int64_t value);
    int64_t committed_;
    bool blank_ = false;
};

// A slider that tells when a drag ends: while the user holds it, `isDragging` is true and every
// move sends valueChanged; letting go calls onDragEnd once.
class LiveDragSlider : public QSlider {
public:
    explicit LiveDragSlider(QWidget* parent = nullptr);
    bool isDragging = false;
    std::function<void()> onDragEnd;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The page behind the settings forms: the light page colour, or the control background when dark.
class BackdropView : public QWidget {
public:
    explicit BackdropView(QWidget* parent = nullptr);
    QColor color() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The document of a scrolling form, laid out from the top.
class FlippedView : public QWidget {
public:
    using QWidget::QWidget;
};

// A one-point separator line.
class SettingsHairline : public QWidget {
public:
    explicit SettingsHairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

struct FormMetrics {
    double labelWidth = 0;
    double controlWidth = 0;
};

// The label column and control column of a form: 440 points wide unless a control needs more,
// never above 644.
FormMetrics formMetrics(double labelWidth, const std::vector<QWidget*>& controls);
// The label column for these titles, each followed by the label suffix; 1 without titles.
double formLabelWidth(const std::vector<QString>& titles);
QLabel* caption(const QString& text, const QFont& font, int maxWidth);
QScrollArea* makeFormScroll(QWidget* form);
struct TabItem {
    QString identifier, label;
    QWidget* view;
};
TabItem makeTabItem(const QString& label, QWidget* view);
QPushButton* symbolButton(const QString& symbol, const QString& tip, std::function<void()> action);

}  // namespace varnoli
