/*
 * Builds the general settings pane and keeps its controls in step with the saved settings, the
 * login item and the state of dictation setup. The constructor creates the controls and then lays
 * them out, and loadValues fills them in. A click goes to a handler that writes to the login item
 * or the settings, or to a callback the window has set. The callbacks are public fields read at
 * the moment of the call, so the window can assign them after construction. Closures handed out
 * through weakly() go quiet once the pane is destroyed.
 */
#include "tebrin/Dictation/Settings/ui/SettingsGeneralTab.h"

#include "AppInfra/Shell/LoginItem.h"
#include "tebrin/Dictation/Setup/SetupWizard.h"
#include "tebrin/Foundations/AppVersion.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsPanes.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsPalette.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QLabel>
#include <QPushButton>

namespace varnoli {
namespace {

constexpr double ownContentWidth = 470;

// A caption beside the information button that explains it.
QWidget* hintRow(const char* captionKey, const char* hintKey, const char* accessibilityKey) {
    return SettingsUI::horizontal({SettingsUI::caption(tx(captionKey)), new SettingsInfoButton(tx(hintKey), tx(accessibilityKey))},
                                  6);
}

// With a host, its label width wins so that rows of both sides line up. Without one, the width is
// measured over this pane's own titles plus those of the sound section, because the two share one
// title column.
double labelColumn(const std::optional<SettingsPaneHost>& host) {
    if (host) return host->labelWidth;
    std::vector<QString> titles{tx("dictation.settings.general.startup"), tx("dictation.settings.general.version"),
                                tx("dictation.settings.general.updates"), tx("dictation.setupAssistant.title")};
    for (const QString& title : SettingsSoundSection::formTitles()) titles.push_back(title);
    return SettingsUI::formLabelWidth(titles, ":");
}

}  // namespace

// The member host is initialised before the body runs, so labelColumn and contentWidth can use it
// there; self_ must also be set by then, since weakly() takes its weak handle from it.
SettingsGeneralTab::SettingsGeneralTab(std::optional<SettingsPaneHost> host_, Surroundings surroundings)
    : host(std::move(host_)), surroundings_(std::move(surroundings)), reset_(std::make_shared<SettingsGeneralReset>()),
      self_(std::make_shared<SettingsGeneralTab*>(this)) {
    reset_->host = host;
    reset_->onSaveFailed = weakly([](SettingsGeneralTab& pane) {
        if (pane.onSaveFailed) pane.onSaveFailed();
    });
    launchNote = SettingsUI::caption({});
    launchNote->setTextFormat(Qt::PlainText);  // the login item's own message
    launchNote->hide();
    versionValue = new QLabel(QString::fromStdString(appVersionText()));
    versionValue->setWordWrap(true);
    versionValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sound = std::make_unique<SettingsSoundSection>(labelColumn(host), contentWidth(),
                                                   host ? tx("settings.form.labelSuffix") : QString(":"),
                                                   surroundings_.sound);
    sound->onChange = weakly([](SettingsGeneralTab& pane) {
        if (pane.onChange) pane.onChange();
    });
    sound->onSaveFailed = weakly([](SettingsGeneralTab& pane) {
        if (pane.onSaveFailed) pane.onSaveFailed();
    });
    launchAtLogin = new SettingsCheckbox(tx("dictation.settings.general.launchAtLogin"));
    autoUpdateCheck = new SettingsCheckbox(tx("dictation.settings.general.autoCheck"));
    checkUpdateButton = SettingsUI::button(tx("dictation.update.checkNow"), weakly([](SettingsGeneralTab& pane) {
        if (pane.onCheckForUpdates) pane.onCheckForUpdates();
    }));
    setupButton = SettingsUI::button(tx("dictation.settings.dictation.whisper.openSetup"), weakly([](SettingsGeneralTab& pane) {
        if (pane.onOpenSetupAssistant) pane.onOpenSetupAssistant();
    }));
    setupButton->setObjectName("openSetupAssistant");
    // The signal is clicked, which Qt does not emit for setChecked. Loading values into the
    // checkboxes therefore does not run these handlers and writes nothing back.
    QObject::connect(launchAtLogin, &QAbstractButton::clicked, this, [this] { handleLaunchAtLogin(); });
    QObject::connect(autoUpdateCheck, &QAbstractButton::clicked, this, [this] { handleAutoUpdateCheck(); });
    // Outside an app bundle the login item can't be switched here, so the box is disabled with a
    // tooltip, and loadValues adds a visible note.
    if (!LoginItem::isRunningFromAppBundle()) {
        launchAtLogin->setEnabled(false);
        launchAtLogin->setToolTip(tx("dictation.settings.general.launchAtLogin.unavailable"));
    }
    // Layout comes last because build() places the widgets and the sound section made above.
    build();
}

SettingsGeneralTab::~SettingsGeneralTab() {
    // The handle goes first, so a closure that fires while the sound section and the widgets are
    // being torn down finds no pane.
    self_.reset();
    sound.reset();
    // The QPointer is null if a parent widget has already deleted the view, and deleting null does
    // nothing.
    delete view_.data();
}

// The closure captures a weak handle instead of this, because a button or section may still hold
// it when the pane is gone. While the work runs, the locked handle keeps the small pointer holder
// alive, not the pane itself.
std::function<void()> SettingsGeneralTab::weakly(std::function<void(SettingsGeneralTab&)> work) {
    return [weak = std::weak_ptr(self_), work = std::move(work)] {
        if (auto self = weak.lock()) work(**self);
    };
}

double SettingsGeneralTab::contentWidth() const { return host ? host->contentWidth : ownContentWidth; }

// The namespace is spelled out because the plain name would find this member, which takes no
// argument.
std::optional<SettingsResetPlan> SettingsGeneralTab::resetPlan() { return varnoli::resetPlan(reset_); }

// Puts the warning first, then either the host's leading rows or the pane's own two cards, then
// the setup card and the sound section.
void SettingsGeneralTab::build() {
    QWidget* startup = SettingsCards::card({{tx("dictation.settings.general.startup"), {launchAtLogin, launchNote}}});
    QWidget* general = SettingsCards::card({
        {tx("dictation.settings.general.version"), {versionValue}},
        {tx("dictation.settings.general.updates"),
         {autoUpdateCheck,
          hintRow("dictation.settings.general.autoCheck.caption", "dictation.settings.general.autoCheck.hint",
                  "dictation.settings.general.autoCheck.hint.a11y"),
          checkUpdateButton,
          hintRow("dictation.settings.general.checkNow.caption", "dictation.settings.general.checkNow.hint",
                  "dictation.settings.general.checkNow.hint.a11y")}},
    });
    SettingsCard* setup = SettingsCards::card({{tx("dictation.setupAssistant.title"), {setupButton}}});
    SettingsCards::setTitleColumn({setup}, labelColumn(host));
    InlineCallout& warning = callout();
    warning.hide();
    std::vector<QWidget*> views{&warning};
    // The window's own start-up and update rows stand in for the two cards, which stay unshown.
    if (host) views.insert(views.end(), host->leading.begin(), host->leading.end());
    else views.insert(views.end(), {startup, general});
    views.push_back(setup);
    views.push_back(sound->view());
    view_ = SettingsUI::pane(views);
    if (!host) return;
    // The unused cards still get the view as parent: it then owns them, and launchAtLogin,
    // versionValue and the other pointers stay valid for loadValues. Hiding them explicitly keeps
    // them from appearing when the view is shown.
    for (QWidget* card : {startup, general}) {
        card->setParent(view_);
        card->hide();
    }
}

InlineCallout& SettingsGeneralTab::callout() {
    if (!setupCallout) {
        setupCallout = new InlineCallout({}, {}, InlineCallout::Action{tx("dictation.setupAssistant.title"), weakly([](SettingsGeneralTab& pane) {
                                             if (pane.onOpenSetupAssistant) pane.onOpenSetupAssistant();
                                         })},
                                         contentWidth());
        setupCallout->setObjectName("setupCallout");
        // Qt labels guess at rich text by default; plain text shows the message characters as they
        // are.
        setupCallout->messageLabel->setTextFormat(Qt::PlainText);
        setupCallout->detailLabel->setTextFormat(Qt::PlainText);
    }
    return *setupCallout;
}

// ---- Loading ----

void SettingsGeneralTab::loadValues(const Config& config) {
    refreshSetupWarning(config);
    sound->loadValues(config);
    // Any interval above zero counts as on: 6 and 24 both tick the box, 0 clears it.
    autoUpdateCheck->setChecked(config.updateCheckIntervalHours > 0);
    // The login state is asked of LoginItem, not taken from the config.
    launchAtLogin->setChecked(LoginItem::isEnabled());
    if (LoginItem::isRunningFromAppBundle()) {
        // This also clears a failure message left by an earlier click.
        launchNote->hide();
    } else {
        launchNote->setText(tx("dictation.settings.general.launchAtLogin.needsBundle"));
        SettingsPalette::setTextColor(*launchNote, &SettingsPalette::secondaryLabel);
        launchNote->show();
    }
}

// Grants or the model may have changed while the pane was out of sight, so the warning is worked
// out again from freshly read settings.
void SettingsGeneralTab::paneDidShow() { refreshSetupWarning(Config::reload()); }

void SettingsGeneralTab::refreshSetupWarning(const Config& config) {
    const SetupGrants grants = surroundings_.grants ? surroundings_.grants() : SetupGrants{};
    const std::vector<SetupRequirement> missing = SetupWizard::missingRequirements(SetupFacts::probe(config, grants));
    InlineCallout& warning = callout();
    // isHidden tells whether the callout itself was hidden, whereas isVisible would also be false
    // while the surrounding window is not shown. The comparison below thus works before the pane
    // appears.
    const bool wasHidden = warning.isHidden();
    if (!missing.empty()) {
        const SetupWizard::SettingsWarning texts{missing};
        warning.messageLabel->setText(QString::fromStdString(texts.message()));
        warning.detailLabel->setText(QString::fromStdString(texts.detail()));
        warning.detailLabel->setVisible(!texts.detail().empty());
        // The pane's own row below opens the assistant: the warning offers no second way to it.
        if (warning.button) warning.button->hide();
        warning.show();
    } else {
        warning.hide();
    }
    // The assistant stays within reach whatever the model and the grants: also after setup.
    setupButton->setVisible(bool(onOpenSetupAssistant));
    // The window hears of it when the callout appears or disappears; a warning that stays up with
    // a new text does not trigger the call.
    if (warning.isHidden() != wasHidden && onLayoutChanged) onLayoutChanged();
}

// ---- Controls ----

void SettingsGeneralTab::handleLaunchAtLogin() {
    const std::optional<std::string> failure = LoginItem::setEnabled(launchAtLogin->isChecked());
    if (!failure) {
        launchNote->hide();
        return;
    }
    // The click has already flipped the box, so after a failure it is set back to what the login
    // item really reports.
    launchAtLogin->setChecked(LoginItem::isEnabled());
    launchNote->setText(QString::fromStdString(*failure));
    SettingsPalette::setTextColor(*launchNote, &SettingsPalette::warning);
    launchNote->show();
}

void SettingsGeneralTab::handleAutoUpdateCheck() {
    const bool on = autoUpdateCheck->isChecked();
    // Ticking stores 24 whatever interval was there before: a stored 6 that is cleared and ticked
    // again becomes 24.
    savePaneSettings([on](Config& config) { config.updateCheckIntervalHours = on ? 24 : 0; }, onChange, onSaveFailed);
}

}  // namespace varnoli
