/*
 * Shows one model as a card and drives its download. The download object holds the state and calls
 * back in two ways: a phase change redraws the whole row through render(), new byte counts only
 * the bar and the counter through renderProgress(). The row adds what the download does not know:
 * a chosen file being checked or refused, and whether the owner has blocked it. The owner hears of
 * changes through onChange, onProgress and onEnded.
 */
#include "tebrin/SetupAssistant/ui/ModelDownloadRow.h"

#include "tebrin/Dictation/Recognition/ModelDownload.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Home/ui/HomeKit.h"
#include "tebrin/SetupAssistant/ui/OnboardingCards.h"
#include "tebrin/SetupAssistant/ui/OnboardingColor.h"
#include "tebrin/SetupAssistant/ui/OnboardingControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace varnoli {
namespace {
using Kind = ModelDownload::Phase::Kind;

QString rowText(std::string_view key) { return QString::fromStdString(L10n::localized(key)); }

QLabel* rowLabel(double size, const DynamicColor& color) {
    auto* label = new QLabel;
    QFont font = label->font();
    font.setPointSizeF(size * 0.75);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    HomeKit::setTextColor(*label, color);
    return label;
}

void tint(QLabel& label, const DynamicColor& color) { HomeKit::setTextColor(label, color); }

}  // namespace

// The download is made from the member `asset`, as `model` has already been moved from; asset
// therefore has to be declared before download_.
ModelDownloadRow::ModelDownloadRow(ModelAsset model, int width, MainQueue& mainQueue, std::function<void()> choose)
    : asset(std::move(model)), download_(ModelDownload::make(asset, mainQueue)) {
    const int inner = width - 36;
    QLabel* size = sizeLabel_ = rowLabel(12, WizardStyle::secondary());
    size->setText(QString::fromStdString(asset.sizeLabel));
    QWidget* title = titleWithTag(QString::fromStdString(asset.title),
                                  rowText(asset.required ? "dictation.setupAssistant.tag.required" : "dictation.setupAssistant.tag.optional"),
                                  asset.required, 14, inner);
    statusLabel_ = rowLabel(12, WizardStyle::secondary());
    statusLabel_->setWordWrap(true);
    statusLabel_->setFixedWidth(inner);
    counterLabel_ = rowLabel(11, WizardStyle::secondary());
    progress_ = new QProgressBar;
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedSize(inner, 6);
    meter_ = new QWidget;
    auto* meterColumn = new QVBoxLayout(meter_);
    meterColumn->setContentsMargins(0, 0, 0, 0);
    meterColumn->setSpacing(4);
    meterColumn->addWidget(progress_);
    meterColumn->addWidget(counterLabel_);
    meter_->hide();
    button_ = new PillButton(rowText("dictation.setupAssistant.button.download"), PillButton::Style::secondary, 30,
                             [this] { handleButton(); });
    button_->setObjectName(QString::fromStdString("setupAssistant.model." + asset.filename));
    auto* bottom = new QWidget;
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(0, 0, 0, 0);
    bottomRow->addWidget(size);
    bottomRow->addStretch();
    if (choose) {
        const QString chooseTitle = rowText("dictation.setupAssistant.button.chooseFile");
        chooseButton_ = new PillButton(chooseTitle, PillButton::Style::secondary, 30, std::move(choose));
        chooseButton_->setObjectName(QString::fromStdString("setupAssistant.model.choose." + asset.filename));
        // Each row has one: a screen reader tells them apart by the model's name after the title.
        chooseButton_->setAccessibleName(chooseTitle + ' ' + QString::fromStdString(asset.title));
        bottomRow->addWidget(chooseButton_);
    }
    bottomRow->addWidget(button_);
    bottom->setFixedWidth(inner);
    view_ = wizardCard({title, statusLabel_, meter_, bottom}, width, 8, QMargins(16, 14, 16, 14));
    view_->setAccessibleName(QString::fromStdString(asset.title));
    // Connected before refresh(), so a phase change it reports is not lost. The render() after it
    // fills the row even when nothing changed.
    download_->onProgress = [this] { renderProgress(); };
    download_->onPhaseChange = [this] { render(); };
    download_->refresh();
    render();
}

ModelDownloadRow::~ModelDownloadRow() {
    // Both callbacks capture this row, so they are cleared before its members go away.
    download_->onProgress = nullptr;
    download_->onPhaseChange = nullptr;
    // A card that was put into a window belongs to its parent; only one that was never placed is
    // deleted here.
    if (view_ && !view_->parent()) delete view_.data();
}

bool ModelDownloadRow::installed() const { return download_->phase.kind == Kind::installed; }
bool ModelDownloadRow::running() const { return download_->running(); }

void ModelDownloadRow::render() {
    const ModelDownload::Phase& phase = download_->phase;
    const QString purpose = QString::fromStdString(asset.purpose);
    // A download under way makes an earlier refusal or check of a chosen file out of date.
    if (phase.kind == Kind::downloading) {
        refusal_.reset();
        checking_ = false;
    }
    tint(*statusLabel_, phase.kind == Kind::failed || refusal_ ? WizardStyle::warning() : WizardStyle::secondary());
    // Drawn in the look the window has now, which may have changed since the row was made.
    tint(*sizeLabel_, WizardStyle::secondary());
    tint(*counterLabel_, WizardStyle::secondary());
    switch (phase.kind) {
        case Kind::idle:
            statusLabel_->setText(purpose);
            meter_->hide();
            progress_->setValue(0);
            button_->setText(rowText("dictation.setupAssistant.button.download"));
            // Kept apart from the button's actual state, so setBlocked() can work that out again
            // without knowing the phase.
            buttonEnabledForPhase_ = true;
            break;
        case Kind::downloading:
            statusLabel_->setText(purpose);
            meter_->show();
            button_->setText(rowText("dictation.common.cancel"));
            buttonEnabledForPhase_ = true;
            break;
        case Kind::installed:
            statusLabel_->setText(rowText("dictation.setupAssistant.status.installedPrefix") + purpose);
            meter_->hide();
            button_->setText(rowText("dictation.setupAssistant.status.installed"));
            buttonEnabledForPhase_ = false;
            break;
        case Kind::failed:
            statusLabel_->setText(QString::fromStdString(phase.failure));
            meter_->hide();
            button_->setText(rowText("dictation.setupAssistant.button.retry"));
            buttonEnabledForPhase_ = true;
            break;
    }
    // Order decides which text stays: a refusal replaces the phase's text, and a running check
    // replaces either.
    if (refusal_) statusLabel_->setText(QString::fromStdString(*refusal_));
    if (checking_) statusLabel_->setText(rowText("dictation.model.file.checking"));
    const bool runningNow = running();
    // A blocked row keeps its button while its own download runs, since the button then cancels
    // it. Choosing a file has no such exception and is off during a download.
    button_->setEnabled(buttonEnabledForPhase_ && (!isBlocked || runningNow));
    if (chooseButton_) chooseButton_->setEnabled(!isBlocked && !runningNow);
    button_->updateGeometry();
    // The end is the step from running to not running, whether by success, failure or cancelling.
    // wasRunning_ is updated before the owner is called, so a handler that leads back into
    // render() does not report the same end twice.
    const bool ended = wasRunning_ && !runningNow;
    wasRunning_ = runningNow;
    renderProgress();
    if (onChange) onChange();
    // renderProgress() tells the owner nothing outside a download, so this call is how it learns
    // that fraction() went to 1 or back to 0.
    if (onProgress) onProgress();
    if (ended && onEnded) onEnded(installed());
}

// Touches only the buttons and does not call onChange, so an owner can block rows from its
// onChange handler without starting a loop.
void ModelDownloadRow::setBlocked(bool blocked) {
    isBlocked = blocked;
    button_->setEnabled(buttonEnabledForPhase_ && (!blocked || running()));
    if (chooseButton_) chooseButton_->setEnabled(!blocked && !running());
}

// The reason stays on the row until a download runs, another check begins or the download button
// is pressed.
void ModelDownloadRow::showRefusal(const std::string& reason) {
    refusal_ = reason;
    checking_ = false;
    render();
}

void ModelDownloadRow::showChecking() {
    refusal_.reset();
    checking_ = true;
    render();
}

void ModelDownloadRow::endChecking() {
    checking_ = false;
    render();
}

void ModelDownloadRow::renderProgress() {
    // Outside a download the bar and counter are hidden, and render() has set the rest.
    if (download_->phase.kind != Kind::downloading) return;
    // The bar has 1000 steps and the value is cut, not rounded: 0.4567 sets 456.
    progress_->setValue(int(fraction() * 1000));
    counterLabel_->setText(QString::fromStdString(counterText(download_->receivedBytes, download_->expectedBytes)));
    if (onProgress) onProgress();
}

double ModelDownloadRow::fraction() const {
    switch (download_->phase.kind) {
        case Kind::downloading:
            // An expected size below 2 counts as 1, which avoids dividing by zero while the size
            // is unknown. The cap then matters: 500 bytes of an unknown size give 1, not 500.
            return std::min(1.0, double(download_->receivedBytes) /
                                     double(download_->expectedBytes < 2 ? 1 : download_->expectedBytes));
        case Kind::installed: return 1;
        default: return 0;
    }
}

std::string ModelDownloadRow::counterText(int64_t received, int64_t expected) {
    auto gigabytes = [](int64_t bytes) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / (1024.0 * 1024 * 1024));
        return std::string(text);
    };
    return gigabytes(received) + " / " + gigabytes(expected < 2 ? 1 : expected);
}

void ModelDownloadRow::handleButton() {
    // Dropped first, so the next render() shows the phase's own text. Whether the press starts or
    // cancels is decided by the download's state at that moment, not by the button's label.
    refusal_.reset();
    if (!download_->running()) download_->start();
    else download_->cancel();
}

}  // namespace varnoli
