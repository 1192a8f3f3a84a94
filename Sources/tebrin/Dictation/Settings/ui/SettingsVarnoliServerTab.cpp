#include "tebrin/Dictation/Settings/ui/SettingsVarnoliServerTab.h"

#include "tebrin/Dictation/Brindlex/BrindlexSession.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsPalette.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QLabel>
#include <QPushButton>

namespace varnoli {

SettingsVarnoliServerTab::SettingsVarnoliServerTab() : self_(std::make_shared<SettingsVarnoliServerTab*>(this)) {
    statusLabel = SettingsUI::caption({});
    statusLabel->setObjectName("serverAccountStatus");
    policyCaption = SettingsUI::caption({});
    policyCaption->setObjectName("serverPolicyCaption");
    policyCaption->hide();
    accountButton = SettingsUI::button(tx("dictation.settings.server.signIn"), [weak = std::weak_ptr(self_)] {
        if (auto self = weak.lock()) (*self)->handleAccountButton();
    });
    accountButton->setObjectName("serverAccountButton");
    SettingsCard* card = SettingsCards::card({{tx("dictation.settings.server.account"),
                                               {accountButton, statusLabel, policyCaption,
                                                SettingsUI::caption(tx("dictation.settings.server.explanation"))}}});
    view_ = SettingsUI::pane({SettingsUI::caption(tx("dictation.settings.server.header")), card});
    if (BrindlexSession* account = VarnoliServerAccountRegistry::current())
        observer_ = account->didChange.observe([weak = std::weak_ptr(self_)] {
            if (auto self = weak.lock()) (*self)->refresh(Config::current());
        });
}

SettingsVarnoliServerTab::~SettingsVarnoliServerTab() {
    self_.reset();
    delete view_.data();
}

QWidget* SettingsVarnoliServerTab::view() { return view_; }

void SettingsVarnoliServerTab::refresh(const Config& config) {
    BrindlexSession* account = VarnoliServerAccountRegistry::current();
    const bool policy = config.varnoliServerDisabled;
    const bool signedIn = account && account->isSignedIn();
    const bool needsSignIn = account && account->needsSignIn();
    const bool offersSignIn = !signedIn || needsSignIn;
    accountButton->setText(tx(offersSignIn ? "dictation.settings.server.signIn" : "dictation.settings.server.signOut"));
    accountButton->setEnabled(account && !(policy && offersSignIn));

    QString status;
    if (signedIn) {
        const auto name = account->displayName();
        status = name && !name->empty() ? tx("dictation.settings.server.signedInAs", {*name}) : tx("dictation.settings.server.signedIn");
    } else {
        status = tx("dictation.settings.server.signedOut");
    }
    if (needsSignIn) status = tx("dictation.settings.server.needsSignIn");
    bool failed = false;
    if (account) {
        const auto error = account->errorMessage();
        if (account->isSigningIn()) {
            status = tx("dictation.settings.server.signingIn");
        } else if (error && !error->empty()) {
            status = QString::fromStdString(*error);
            failed = true;
        }
    }
    statusLabel->setText(status);
    SettingsPalette::setTextColor(*statusLabel, failed ? &SettingsPalette::destructive : &SettingsPalette::secondaryLabel);

    policyCaption->setText(policy ? tx("dictation.settings.server.disabledByPolicy") : QString());
    policyCaption->setVisible(policy);
}

void SettingsVarnoliServerTab::handleAccountButton() {
    BrindlexSession* account = VarnoliServerAccountRegistry::current();
    if (!account) return;
    if (account->isSignedIn() && !account->needsSignIn()) account->signOut();
    else account->signIn();
}

}  // namespace varnoli
