/*
 * Asks in a modal box what should happen to the installer afterwards and passes the choice to the
 * completion, which is called once, before present() returns.
 */
#include "tebrin/Update/ui/InstallerCleanupPrompt.h"

#include "tebrin/Foundations/L10n.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace varnoli::InstallerCleanupPrompt {
namespace {
QString q(const std::string& text) { return QString::fromStdString(text); }
}

void present(const std::function<void(std::optional<InstallerCleanupOption>)>& completion) {
    QMessageBox alert;
    alert.setIcon(QMessageBox::Question);
    alert.setText(q(L10n::localized("installer.cleanup.title")));
    alert.setInformativeText(q(L10n::localized("installer.cleanup.body")));
    QPushButton* install = alert.addButton(q(L10n::localized("installer.button.install")), QMessageBox::AcceptRole);
    alert.addButton(q(L10n::localized("common.cancel")), QMessageBox::RejectRole);
    alert.setDefaultButton(install);
    auto* choice = new QComboBox(&alert);
    // The order must match allInstallerCleanupOptions, because the row number is used as its index
    // below: row 0 is leave, the preselected one.
    for (const char* key : {"installer.cleanup.leave", "installer.cleanup.eject", "installer.cleanup.trash"})
        choice->addItem(q(L10n::localized(key)));
    choice->setCurrentIndex(0);
    // The box is placed in a new row below the message's own grid, across its full width.
    if (auto* layout = qobject_cast<QGridLayout*>(alert.layout()))
        layout->addWidget(choice, layout->rowCount(), 0, 1, layout->columnCount());
    alert.setWindowTitle(QStringLiteral("Varnoli"));  // not the command's name, which Qt would take
    alert.exec();
    // Anything but a click on the install button, such as closing the window, counts as
    // cancelling.
    if (alert.clickedButton() != install) return completion(std::nullopt);
    completion(allInstallerCleanupOptions[choice->currentIndex()]);
}

}  // namespace varnoli::InstallerCleanupPrompt
