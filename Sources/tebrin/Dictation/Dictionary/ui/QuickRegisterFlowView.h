#pragma once
#include <QRect>
#include <QSizeF>
#include <QWidget>

#include <utility>
#include <vector>

namespace varnoli {

// Lays out its views left to right in rows that wrap at its width (the candidate pills, the key
// hints).
class QuickRegisterFlowView : public QWidget {
public:
    explicit QuickRegisterFlowView(QWidget* parent = nullptr);

    double preferredWidth = 300;
    QSizeF spacing{6, 6};  // across, between rows

    const std::vector<QWidget*>& views() const { return views_; }
    // Removes the old views (deleted later) and takes these as children.
    void setViews(std::vector<QWidget*> views);
    // The views' frames for a width, and the total height (0 without views).
    std::pair<std::vector<QRect>, int> frames(double width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return frames(width).second; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();
    std::vector<QWidget*> views_;
};

}  // namespace varnoli
