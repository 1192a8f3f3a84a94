/*
 * Shows a warning box and passes the index of the clicked button to `answer`. Over a window it is
 * a sheet that answers from its finished signal; without one it runs in front and answers before
 * returning.
 */
#include "tebrin/Dictation/Settings/ui/SettingsAlert.h"

#include "tebrin/Desktop/ui/Alerts.h"

#include <QMessageBox>
#include <QPushButton>

namespace varnoli {

void presentSettingsAlert(const SettingsAlert& alert, QWidget* window, std::function<void(int)> answer) {
    auto* box = new QMessageBox(QMessageBox::Warning, {}, QString::fromStdString(alert.message), QMessageBox::NoButton,
                                window);
    box->setInformativeText(QString::fromStdString(alert.informativeText));
    std::vector<QAbstractButton*> buttons;
    for (size_t i = 0; i < alert.buttons.size(); ++i) {
        // The second of two buttons is the cancel one (Escape); a single button both accepts and cancels.
        const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        buttons.push_back(box->addButton(QString::fromStdString(alert.buttons[i]), role));
    }
    if (!buttons.empty()) {
        box->setDefaultButton(static_cast<QPushButton*>(buttons.front()));
        box->setEscapeButton(buttons.back());
    }
    // Holds its own copy of the button list, because the sheet's answer can come after this
    // function has returned.
    auto chosen = [box, buttons] {
        for (size_t i = 0; i < buttons.size(); ++i)
            if (box->clickedButton() == buttons[i]) return int(i);
        // No listed button was clicked, so `answer` has to accept -1.
        return -1;
    };
    if (window) {
        QObject::connect(box, &QMessageBox::finished, box, [box, chosen, answer] {
            const int index = chosen();
            // The box is still emitting its signal here, so it can't be deleted directly.
            box->deleteLater();
            answer(index);
        });
        Alerts::presentAsSheet(*box, *window);
        return;
    }
    Alerts::runInFront(*box);
    const int index = chosen();
    delete box;
    answer(index);
}

}  // namespace varnoli
