#pragma once
#include "tebrin/Dictation/Recognition/ModelAsset.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QWidget;

namespace varnoli {

class MainQueue;
class ModelDownload;
class PillButton;

// One model file on the model page: what it is, whether it is installed, downloading or failed,
// the progress, and one button that downloads, cancels or retries. A row given `choose` also
// offers "Choose a model file…", a file of the user's in place of the download.
class ModelDownloadRow {
public:
    ModelDownloadRow(ModelAsset asset, int width, MainQueue& mainQueue, std::function<void()> choose = {});
    ~ModelDownloadRow();

    const ModelAsset asset;
    std::function<void()> onChange, onProgress;
    std::function<void(bool installed)> onEnded;
    bool isBlocked = false;

    QWidget* view() const { return view_; }
    ModelDownload& download() { return *download_; }
    bool installed() const;
    bool running() const;
    bool buttonEnabledForPhase() const { return buttonEnabledForPhase_; }
    PillButton& button() { return *button_; }
    PillButton* chooseButton() { return chooseButton_; }  // none on a row without a chooser
    QLabel& statusLabel() { return *statusLabel_; }
    QLabel& counterLabel() { return *counterLabel_; }

    void render();
    // While some row downloads, every other row waits: its buttons are off, a running row keeps
    // its Cancel.
    void setBlocked(bool blocked);
    // Why the file the user chose was not taken, in the warning colour until the row changes.
    void showRefusal(const std::string& reason);
    // That the file the user chose is being checked, until its refusal or endChecking.
    void showChecking();
    void endChecking();
    void renderProgress();
    double fraction() const;
    void handleButton();
    // "0.4 GB / 1.5 GB", in gigabytes of 2^30 bytes.
    static std::string counterText(int64_t received, int64_t expected);

private:
    std::shared_ptr<ModelDownload> download_;
    QPointer<QWidget> view_;
    QLabel* sizeLabel_;
    QLabel* statusLabel_;
    QLabel* counterLabel_;
    QProgressBar* progress_;
    QWidget* meter_;
    PillButton* button_;
    PillButton* chooseButton_ = nullptr;
    std::optional<std::string> refusal_;
    bool checking_ = false;
    bool buttonEnabledForPhase_ = true;
    bool wasRunning_ = false;
};

}  // namespace varnoli
