#pragma once
#include <QWidget>

class QLabel;

namespace varnoli {

// The model step's circular gauge: the percentage in the middle, a tick once installed. 120 x 120.
class DownloadRingView : public QWidget {
public:
    explicit DownloadRingView(QWidget* parent = nullptr);
    double fraction = 0;
    bool isInstalled = false;
    void render();
    QLabel& percent() { return *percent_; }
    // The label's text: a tick when installed, else the rounded percentage.
    static QString text(double fraction, bool installed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* percent_;
};

}  // namespace varnoli
