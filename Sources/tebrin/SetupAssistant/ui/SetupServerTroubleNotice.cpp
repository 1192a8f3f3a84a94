/*
 * Builds a hidden warning box once, then refills and reveals it for each trouble it is given. A
 * call to show keeps a copy of the trouble, picks the reason and the advice by its kind, and
 * offers signing in where that is the cure; hide forgets the trouble again. Button clicks run
 * through useThisMac and signIn to the owner's callbacks, and a callback that is not set is
 * skipped. The owner places the box through view() and can follow its appearance through
 * onVisibilityChange.
 */
#include "tebrin/SetupAssistant/ui/SetupServerTroubleNotice.h"

#include "tebrin/Desktop/ui/WizardBox.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Home/ui/HomeKit.h"
#include "tebrin/SetupAssistant/ui/OnboardingColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace varnoli {
namespace {

QString troubleText(std::string_view key) { return QString::fromStdString(L10n::localized(key)); }

QLabel* troubleLabel(QWidget* parent, double size, bool semibold, int width) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    // The size is taken down to three quarters in points: 13 becomes 9.75 and 12 becomes 9.
    font.setPointSizeF(size * 0.75);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);  // a service's message is shown as it came
    label->setWordWrap(true);
    // The 28 matches the left and right margins of 14 that the constructor puts around the stack,
    // so a wrapped text stays inside the fixed width; change both together.
    label->setMaximumWidth(width - 28);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

void colourLabel(QLabel& label, const DynamicColor& color) { HomeKit::setTextColor(label, color); }

}  // namespace

SetupServerTroubleNotice::SetupServerTroubleNotice(int width) {
    auto* stack = new QWidget;
    auto* title = troubleLabel(stack, 13, true, width);
    title->setText(troubleText("dictation.setupAssistant.server.title"));
    colourLabel(*title, OnboardingColor::warn());
    reasonLabel_ = troubleLabel(stack, 12, false, width);
    colourLabel(*reasonLabel_, OnboardingColor::text());
    nextLabel_ = troubleLabel(stack, 12, false, width);
    colourLabel(*nextLabel_, OnboardingColor::secondary());
    thisMacButton_ = new QPushButton(troubleText("dictation.setupAssistant.server.useThisMac"), stack);
    thisMacButton_->setObjectName(QStringLiteral("setup.server.useThisMac"));
    signInButton_ = new QPushButton(troubleText("dictation.setupAssistant.server.signIn"), stack);
    signInButton_->setObjectName(QStringLiteral("setup.server.signIn"));
    QObject::connect(thisMacButton_, &QPushButton::clicked, [this] { useThisMac(); });
    QObject::connect(signInButton_, &QPushButton::clicked, [this] { signIn(); });
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(thisMacButton_);
    buttons->addWidget(signInButton_);
    buttons->addStretch();
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(title);
    column->addWidget(reasonLabel_);
    column->addWidget(nextLabel_);
    column->addSpacing(4);
    column->addLayout(buttons);
    view_ = new WizardBox(OnboardingColor::warnTint().light, std::nullopt, 10);
    view_->wrap(stack, QMargins(14, 10, 14, 10));
    view_->setFixedWidth(width);
    // An explicit hide keeps the box out of sight even when the page around it is shown later.
    view_->hide();
}

SetupServerTroubleNotice::~SetupServerTroubleNotice() {
    // A parent deletes the box itself, which clears the QPointer; the box is deleted here just
    // when it still exists and was not put into a page.
    if (view_ && !view_->parent()) delete view_.data();
}

void SetupServerTroubleNotice::show(const SetupServerTrouble& trouble) {
    using Kind = SetupServerTrouble::Kind;
    trouble_ = trouble;
    // A kind other than these two shows the service's own message, which is not translated.
    reasonLabel_->setText(trouble.kind == Kind::needsSignIn   ? troubleText("dictation.setupAssistant.server.needsSignIn")
                          : trouble.kind == Kind::unreachable ? troubleText("dictation.setupAssistant.server.unreachable")
                                                              : QString::fromStdString(trouble.message));
    nextLabel_->setText(troubleText(trouble.kind == Kind::needsSignIn ? "dictation.setupAssistant.server.next.signIn"
                                                                      : "dictation.setupAssistant.server.next.thisMac"));
    signInButton_->setVisible(trouble.kind == Kind::needsSignIn);
    // signInButton() hands the button out, so it may have been disabled since the last trouble;
    // each new one starts with it usable.
    signInButton_->setEnabled(true);
    thisMacButton_->setVisible(true);
    view_->show();
    // Reported on each call, also when the box was already up, whereas hide reports only a real
    // change.
    if (onVisibilityChange) onVisibilityChange(true);
}

void SetupServerTroubleNotice::hide() {
    // Read before hiding, or the change would go unnoticed. isHidden tells of an explicit hide, so
    // a box on a page that is itself out of view still counts as shown.
    const bool wasVisible = !view_->isHidden();
    trouble_.reset();
    view_->hide();
    if (wasVisible && onVisibilityChange) onVisibilityChange(false);
}

// Leaves the box up; taking it away is up to the callback or a later hide.
void SetupServerTroubleNotice::useThisMac() {
    if (onUseThisMac) onUseThisMac();
}

void SetupServerTroubleNotice::signIn() {
    if (onSignIn) onSignIn();
}

}  // namespace varnoli
