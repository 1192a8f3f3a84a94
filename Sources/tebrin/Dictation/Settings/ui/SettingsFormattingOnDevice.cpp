// The formatting pane's on-device model card: the model's state (ready, not downloaded,
// downloading, failed to load, unsupported), its download with progress, resume and failure, and
// its test button. The test's probe is with the other services' tests.
#include "tebrin/Dictation/Settings/ui/SettingsFormattingTab.h"

#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Dictation/Recognition/ModelDownload.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Settings/ui/SettingsDictationPane.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QLabel>
#include <QPushButton>

#include <filesystem>

namespace varnoli {

namespace fs = std::filesystem;

namespace {

// What the card's download fetches for the pane's "local_model" value.
ModelAsset onDeviceAsset(const std::string& localModel) {
    Config config;
    config.localModel = localModel;
    return ModelStore::languageModelDownload(config);
}

// A download can mend the state: the file is missing or partial. A complete file the runtime
// refused would only be fetched again, so none is offered for it.
bool downloadMends(AppleModelClient::Availability availability, const ModelAsset& asset) {
    using enum AppleModelClient::Availability;
    if (availability == notDownloaded || availability == downloading) return true;
    return availability == failedToLoad && !ModelStore::isComplete(asset.destination(), asset.minimumBytes);
}

}  // namespace

void SettingsFormattingTab::makeOnDeviceControls() {
    autoStatus = SettingsUI::caption({});
    autoStatus->setObjectName("formatAutoStatus");
    autoStatus->setTextFormat(Qt::PlainText);
    appleStatus = SettingsUI::caption({});
    appleStatus->setObjectName("formatAppleStatus");
    appleStatus->setTextFormat(Qt::PlainText);  // a load failure's reason comes from the file or the runtime
    appleTestResult = SettingsUI::caption({});
    appleTestResult->setTextFormat(Qt::PlainText);
    appleTestResult->setObjectName("formatAppleTestResult");
    appleTestButton = SettingsUI::button(tx("dictation.common.test"), [this] { handleTestApple(); });
    appleTestButton->setObjectName("formatAppleTest");
    onDeviceDownloadButton = SettingsUI::button({}, [this] { handleOnDeviceDownload(); });
    onDeviceDownloadButton->setObjectName("formatOnDeviceDownload");
    onDeviceModelTitle = SettingsUI::caption({});
    onDeviceModelTitle->setObjectName("formatOnDeviceModel");
}

void SettingsFormattingTab::updateAppleStatus() {
    const AppleModelClient::Availability availability = AppleModelClient::availability();
    const bool available = availability == AppleModelClient::Availability::available;
    const bool running = onDeviceDownload && onDeviceDownload->running();
    const bool failed =
        !running && !available && onDeviceDownload && onDeviceDownload->phase.kind == ModelDownload::Phase::Kind::failed;
    const ModelAsset asset = onDeviceAsset(localModel);
    const bool downloadable = makeDownload && !available && (running || failed || downloadMends(availability, asset));
    const bool testable = available && !running;
    QString line;
    if (running) {
        line = tx("dictation.settings.formatting.onDevice.downloading",
                  {gigabytes(onDeviceDownload->receivedBytes).toStdString(),
                   gigabytes(std::max<int64_t>(onDeviceDownload->expectedBytes, asset.expectedBytes)).toStdString()});
    } else if (failed) {
        line = QString::fromUtf8("\u2717 ") + QString::fromStdString(onDeviceDownload->phase.failure);
    } else if (available) {
        line = tx("dictation.common.availableOnThisMac");
    } else if (availability == AppleModelClient::Availability::notDownloaded) {
        // The reason shown elsewhere sends the user to this pane; here the download is at hand.
        line = QString::fromUtf8("\u2717 ") + tx("dictation.settings.formatting.onDevice.notDownloaded");
    } else {
        line = QString::fromUtf8("\u2717 ") + QString::fromStdString(AppleModelClient::reason(availability).shown);
    }
    const bool warning = !running && !available;
    appleStatus->setText(line);
    autoStatus->setText(available ? tx("dictation.settings.formatting.backend.auto.apple") : line);
    setCaptionColour(*appleStatus, warning);
    setCaptionColour(*autoStatus, warning);
    onDeviceModelTitle->setText(QString::fromStdString(asset.title));
    onDeviceDownloadButton->setText(running  ? tx("dictation.common.cancel")
                                    : failed ? tx("dictation.setupAssistant.button.retry")
                                             : tx("dictation.settings.formatting.onDevice.download", {asset.sizeLabel}));
    // A test of a model that is not there could only repeat the status line's reason: it is
    // offered once the model is available.
    const bool changed = appleTestButton->isHidden() == testable || onDeviceDownloadRow->isHidden() == downloadable;
    appleTestButton->setVisible(testable);
    appleTestResult->setVisible(testable);
    onDeviceDownloadRow->setVisible(downloadable);
    if (changed && onLayoutChanged) onLayoutChanged();
}

void SettingsFormattingTab::renderOnDeviceProgress() {
    if (onDeviceDownload && onDeviceDownload->running()) updateAppleStatus();
}

// One button: download (resuming what a cancel kept), cancel while it runs, or try again.
void SettingsFormattingTab::handleOnDeviceDownload() {
    if (onDeviceDownload && onDeviceDownload->running()) {
        onDeviceDownload->cancel();
        return;
    }
    const ModelAsset asset = onDeviceAsset(localModel);
    if (!onDeviceDownload || onDeviceDownload->asset.destination() != asset.destination()) {
        if (!makeDownload) return;
        onDeviceDownload = makeDownload(asset);
        onDeviceDownload->onProgress = weakly([](SettingsFormattingTab& pane) { pane.renderOnDeviceProgress(); });
        onDeviceDownload->onPhaseChange = weakly([](SettingsFormattingTab& pane) { pane.onDeviceModelInstalled(); });
    }
    onDeviceDownload->start();
    updateAppleStatus();
}

// A model downloaded to the models folder while the setting named a missing file of another name
// becomes the setting, so the runtime loads what the user just fetched.
void SettingsFormattingTab::onDeviceModelInstalled() {
    if (onDeviceDownload && onDeviceDownload->phase.kind == ModelDownload::Phase::Kind::installed) {
        const std::string installed = onDeviceDownload->asset.destination().string();
        if (fs::path(Paths::expand(localModel)) != fs::path(installed)) {
            localModel = installed;
            save([&installed](Config& c) { c.localModel = installed; });
        }
    }
    updateAppleStatus();
}

}  // namespace varnoli
