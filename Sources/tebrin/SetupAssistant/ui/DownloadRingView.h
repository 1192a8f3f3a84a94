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
    // Why the download failed while none runs: the middle then stays empty, since a percentage
    // over a stopped download reads as one still stuck; the row beside says the reason, and the
    // ring's accessible description says it too. Empty while nothing failed.
    QString failure;
    void render();
    QLabel& percent() { return *percent_; }
    // The label's text: a tick when installed, nothing after a failure, else the rounded
    // percentage (0% before a download has started).
    static QString text(double fraction, bool installed, bool failed = false);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* percent_;
};

}  // namespace varnoli
