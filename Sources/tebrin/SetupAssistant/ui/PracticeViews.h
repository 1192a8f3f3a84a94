#pragma once
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace varnoli {

class WizardBox;

// The box the practice words land in: a plain label, or an editable field. While the practice
// listens and nothing has arrived yet, a label shows a caret and no text.
class PracticeFieldView : public QWidget {
public:
    explicit PracticeFieldView(bool editable, QWidget* parent = nullptr);
    std::function<void(const QString& text)> onEdit;
    void show(const std::optional<QString>& words, const QString& placeholder, bool focused);
    bool isEditable() const { return editable_; }
    bool isFocused() const { return focused_; }
    // The text shown: the label's, or the field's.
    QString text() const;
    bool caretVisible() const;
    QWidget& textView();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool editable_;
    bool focused_ = false;
    QLabel* label_ = nullptr;
    QLineEdit* field_ = nullptr;
    WizardBox* caret_;
};

// The strip with the sentence to say: at most 529 points wide, shrinking from 16 to 12.
class PracticeSayLine : public QWidget {
public:
    explicit PracticeSayLine(const QString& sentence, QWidget* parent = nullptr);
    QLabel& label() { return *label_; }
    // The font size for a sentence: from 16 down in half points while wider than 529, at least 12.
    static double fittedSize(const std::function<double(double size)>& widthAt);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
};

// Eight small bars, lit from the left by the displayed level; one level indicator to assistive
// technologies, its value the level.
class PracticeMeterView : public QWidget {
public:
    static constexpr std::array<int, 8> heights{5, 8, 12, 9, 6, 10, 4, 7};
    explicit PracticeMeterView(QWidget* parent = nullptr);
    double shown() const { return shown_; }
    // Shows a level exactly (0 when a practice stops listening).
    void setShown(double level);
    // A new level from the microphone: the larger of four fifths of the shown one and the new one.
    void feed(double level);
    // How many bars a level lights.
    static int litBars(double level);
    QSize sizeHint() const override { return {38, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double shown_ = 0;
};

}  // namespace varnoli
