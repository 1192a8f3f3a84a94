/*
 * Shows message boxes in two ways: confirmDestructive() opens one on a parent window and answers
 * later through a callback, while runInFront() blocks in the box's own event loop until it is
 * answered. The UnitTestRun flag, shared by the whole process, makes runInFront() return without
 * showing anything; confirmDestructive() does not consult it.
 */
#include "tebrin/Shell/ui/Alerts.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Shell/WindowLevelRules.h"
#include "tebrin/Shell/ui/ScreenPlacement.h"
#include "tebrin/Shell/ui/WindowLevels.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

namespace varnoli {
namespace {

bool& unitTestRunFlag() {
    static bool active = false;
    return active;
}

}  // namespace

bool UnitTestRun::isActive() { return unitTestRunFlag(); }
void UnitTestRun::setActive(bool active) { unitTestRunFlag() = active; }

QMessageBox* Alerts::confirmDestructive(const std::string& title, const std::string& body,
                                        const std::string& confirmTitle, QWidget* accessoryView, QWidget& parent,
                                        std::function<void(bool)> completion) {
    auto* alert = new QMessageBox(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(title),
                                  QMessageBox::NoButton, &parent);
    alert->setInformativeText(QString::fromStdString(body));
    QPushButton* confirm = alert->addButton(QString::fromStdString(confirmTitle), QMessageBox::DestructiveRole);
    alert->addButton(QString::fromStdString(L10n::localized("common.cancel")), QMessageBox::RejectRole);
    alert->setDefaultButton(confirm);
    if (accessoryView) {
        auto* grid = qobject_cast<QGridLayout*>(alert->layout());
        // The view gets a new last row across all columns. The layout makes it a child of the box,
        // so it is deleted along with the box.
        if (grid) grid->addWidget(accessoryView, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // The returned pointer is valid until the box closes; callers must not keep it longer.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);  // a sheet: only the parent waits
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, confirm, completion = std::move(completion)] {
        // The clicked button is compared because the result code of custom buttons is opaque.
        // Cancelling reports false.
        if (completion) completion(alert->clickedButton() == confirm);
    });
    alert->open();
    return alert;
}

int Alerts::runInFront(QMessageBox& alert) {
    if (UnitTestRun::isActive()) return -1;
    alert.setWindowModality(Qt::ApplicationModal);
    // Sized first, so that placement works with the final dimensions.
    alert.adjustSize();
    WindowLevels::setLevel(&alert, aboveFullScreenWindowLevel);
    ScreenPlacement::placeUnderMouse(alert, true);
    alert.activateWindow();
    alert.exec();
    QAbstractButton* clicked = alert.clickedButton();
    // The result is the clicked button's role, or -1 if there was none, the same value as
    // QMessageBox::InvalidRole.
    return clicked ? int(alert.buttonRole(clicked)) : -1;
}

}  // namespace varnoli
