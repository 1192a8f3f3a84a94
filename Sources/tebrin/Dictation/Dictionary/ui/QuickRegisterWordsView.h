#pragma once
#include "tebrin/Dictation/Dictionary/QuickRegister.h"

#include <QFont>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace varnoli {

// The words strip: the shown dictation as word chips that wrap like text, with the picked words,
// the keyboard cursor and the suspect words marked; a click on a word picks it. Its accessible
// name is the dictation's text.
class QuickRegisterWordsView : public QWidget {
public:
    explicit QuickRegisterWordsView(QWidget* parent = nullptr);

    std::function<void(size_t segment, bool shift)> onPick;
    std::vector<QuickRegister::Segment> segments;
    std::optional<QuickRegister::Span> span;
    std::optional<size_t> cursor;
    std::set<size_t> suspects;
    std::vector<QRectF> rects;  // one per laid-out segment

    static QFont font();
    // The segments' rectangles for a strip `width` wide (origin top left).
    static std::vector<QRectF> layout(const std::vector<QuickRegister::Segment>& segments, double width);

    // Stores the values, lays out, takes the height of its lines (at least 28) and redraws.
    void update(std::vector<QuickRegister::Segment> segments, std::optional<QuickRegister::Span> span,
                std::optional<size_t> cursor, std::set<size_t> suspects, double width);
    using QWidget::update;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace varnoli
