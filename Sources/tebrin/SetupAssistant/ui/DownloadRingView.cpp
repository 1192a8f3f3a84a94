/*
 * Draws a download's progress as a ring around a text label. The owner sets fraction, isInstalled
 * and failure and then calls render(), which refreshes the label and the accessible texts and asks
 * for a repaint; paintEvent() reads the same fields for the arc. Setting a field alone leaves the
 * label and accessible texts as they were.
 */
#include "tebrin/SetupAssistant/ui/DownloadRingView.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/SetupAssistant/ui/OnboardingColor.h"

#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace varnoli {

DownloadRingView::DownloadRingView(QWidget* parent) : QWidget(parent), percent_(new QLabel(this)) {
    setFixedSize(120, 120);
    QFont font = percent_->font();
    font.setPointSizeF(28 * 0.75);
    font.setWeight(QFont::DemiBold);
    percent_->setFont(font);
    percent_->setAlignment(Qt::AlignCenter);
    percent_->setTextFormat(Qt::PlainText);
    followLook(*this, "percent", [this] { render(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(percent_, 0, Qt::AlignCenter);
}

QString DownloadRingView::text(double fraction, bool installed, bool failed) {
    if (installed) return QString(QChar(0x2713));
    if (failed) return QString();
    // Rounded, not cut: 0.126 reads 13%, and from 0.995 on it reads 100% although the tick is
    // still to come.
    return QString::number(static_cast<long long>(std::round(fraction * 100))) + "%";
}

void DownloadRingView::render() {
    // Being installed wins over a failure text left from an earlier attempt.
    const bool failed = !isInstalled && !failure.isEmpty();
    percent_->setText(text(fraction, isInstalled, failed));
    QPalette palette = percent_->palette();
    palette.setColor(QPalette::WindowText, (isInstalled ? OnboardingColor::ink() : OnboardingColor::text()).resolve(*this));
    percent_->setPalette(palette);
    setAccessibleName(QString::fromStdString(
        L10n::localized(isInstalled ? "dictation.setupAssistant.model.ready" : "dictation.setupAssistant.model.downloading")));
    setAccessibleDescription(isInstalled ? QStringLiteral("1") : failed ? failure : QString::number(fraction));
    update();
}

void DownloadRingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The integer centre of a 120 pixel side is 59, so the circle spans 7.5 to 111.5; the pen adds
    // 4 on either side and stays inside the widget.
    const QRectF circle(rect().center().x() - 52 + 0.5, rect().center().y() - 52 + 0.5, 104, 104);
    painter.setPen(QPen(OnboardingColor::edge().resolve(*this), 8));
    painter.drawEllipse(circle);
    // Capped so the arc never passes a full turn; 0.25 gives a span of -1440, a quarter of the
    // ring.
    const double progress = isInstalled ? 1 : std::min(fraction, 1.0);
    if (progress <= 0) return;
    QPen arc(OnboardingColor::brand().resolve(*this), 8);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts angles anticlockwise in sixteenths of a degree: from the top, clockwise.
    painter.drawArc(circle, 90 * 16, -int(std::lround(360 * 16 * progress)));
}

}  // namespace varnoli
