#pragma once
#include "tebrin/Desktop/ui/DesignKit.h"

#include <QAbstractButton>
#include <QFont>
#include <QSizeF>

#include <functional>
#include <optional>
#include <vector>

namespace varnoli {

// A run of a pill's or key cap's title in one font and colour.
struct QuickRegisterRun {
    QString text;
    QFont font;
    DynamicColor color;
};

// A rounded clickable chip: the candidates, the register and undo buttons, the older and newer
// buttons. A button on the accessibility bus; pressing it there or clicking it calls onPress
// while it is enabled.
class QuickRegisterPill : public QAbstractButton {
public:
    explicit QuickRegisterPill(QWidget* parent = nullptr);

    std::function<void()> onPress;
    bool isOn = false;  // whoever changes it calls update()
    std::vector<QuickRegisterRun> title;
    std::optional<double> radius;  // none: a capsule
    QSizeF padding;
    std::optional<QSize> fixedSize;
    std::optional<DynamicColor> filled;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The title's size, rounded up.
    static QSize titleSize(const std::vector<QuickRegisterRun>& title);
    // Draws the runs side by side, centred on the rectangle.
    static void drawTitle(QPainter& painter, const QWidget& widget, const std::vector<QuickRegisterRun>& title,
                          const QRectF& rect, double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnoli
