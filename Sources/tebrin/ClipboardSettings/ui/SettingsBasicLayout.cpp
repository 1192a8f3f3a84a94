/*
 * Builds a settings column out of sections and mirrors a combo box as a row of picture cards. A
 * click on a card goes through choose, which changes the pop-up and sends its action; sync carries
 * the pop-up's state back to the cards. Nothing here listens to the pop-up, so code that changes
 * its selection or enabled state must call syncPictures afterwards. That function also shares
 * ownership of the PopUpPictures objects made by build.
 */
#include "tebrin/ClipboardSettings/ui/SettingsBasicLayout.h"

#include "tebrin/Desktop/ui/DesignKit.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include <cmath>
#include <memory>

namespace varnoli {

PopUpPictures::PopUpPictures(QComboBox* over, const std::vector<std::pair<QWidget*, QString>>& given) : popUp(over) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QPointer<PopUpPictures> weak(this);
    // Card i stands for item i of the pop-up, so both lists need the same order. The shorter one
    // sets the number of cards: three pictures over two items give two.
    for (size_t i = 0; i < given.size() && int(i) < popUp->count(); ++i) {
        auto* card = new DesignPictureChoice(given[i].first, given[i].second, DesignColor::accent());
        card->setMinimumWidth(given.size() < 3 ? 130 : 96);
        // The cards share the row's width equally and take the height of the tallest, so that
        // all of them are as high as the first.
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The card may outlive this object, so the click holds a weak pointer and does nothing
        // once it is gone.
        card->onChoose = [weak, i] {
            if (weak) weak->choose(int(i));
        };
        row->addWidget(card, 1);
        choices.push_back(card);
    }
    view = new QWidget();
    view->setLayout(row);
    view->setMinimumWidth(260);
    sync();
}

// An index out of range or already selected changes nothing and sends no action, but the cards are
// still brought back in step.
void PopUpPictures::choose(int index) {
    if (index >= 0 && index < popUp->count() && index != popUp->currentIndex()) {
        // Qt sends activated only when a user picks an item, not on setCurrentIndex, so it is
        // emitted by hand. The index is set first because a handler may read it from the pop-up.
        popUp->setCurrentIndex(index);
        emit popUp->activated(index);  // the pop-up's own action saves the choice
    }
    sync();
}

void PopUpPictures::sync() {
    // With nothing selected this is -1, which matches no card, so none is shown as chosen.
    const int selected = popUp->currentIndex();
    for (size_t i = 0; i < choices.size(); ++i) {
        choices[i]->setChosen(int(i) == selected);
        choices[i]->setEnabled(popUp->isEnabled());
    }
}

namespace SettingsBasicLayout {
namespace {

QWidget* listeningPictures(QComboBox* display, const std::optional<QString>& title,
                           std::vector<std::shared_ptr<PopUpPictures>>& made) {
    using Kind = DesignListeningArt::Kind;
    std::vector<std::pair<QWidget*, QString>> choices;
    // The order must be that of the display pop-up's items, since a card picks its item by
    // position.
    const std::vector<std::pair<Kind, const char*>> arts = {{Kind::instant, "settings.basic.display.instant"},
                                                             {Kind::handsfreeWords, "settings.basic.display.handsfree"},
                                                             {Kind::alwaysWords, "settings.basic.display.realtime"}};
    for (const auto& [kind, key] : arts) {
        auto* art = new DesignListeningArt(kind);
        art->setFixedHeight(34);
        choices.push_back({art, tx(key)});
    }
    auto pictures = std::make_shared<PopUpPictures>(display, choices);
    pictures->view->setAccessibleName(title.value_or(QString()));
    // The caller's list keeps the object alive; the returned view alone would leave cards whose
    // clicks do nothing.
    made.push_back(pictures);
    return pictures->view;
}

}  // namespace

Built build(const std::vector<Section>& sections, QComboBox* display, const QString& footer) {
    Built built;
    std::vector<std::shared_ptr<PopUpPictures>> pictures;
    std::vector<QWidget*> groups;
    std::vector<bool> headed;
    for (const Section& section : sections) {
        std::vector<SettingsCards::FormRow> rows;
        for (const Row& row : section.rows) {
            std::vector<QWidget*> views = row.views;
            // The pictures replace the row's own views, so the pop-up passed in them is not placed
            // in the card. It still holds the choice.
            if (row.id == "voice.display") views = {listeningPictures(display, row.title, pictures)};
            // The caption is one more view of the row, after its controls.
            if (row.id == "voice.finish") views.push_back(SettingsUI::caption(tx("settings.basic.caption.voice.finish")));
            else if (row.id == "history.separate") views.push_back(SettingsUI::caption(tx("settings.basic.caption.separate")));
            rows.push_back({row.title, views});
        }
        SettingsCard* card = SettingsCards::card(rows);
        for (QWidget* member : card->rows()) {
            auto* cardRow = dynamic_cast<SettingsCardRow*>(member);
            if (!cardRow || !cardRow->titleLabel()) continue;
            // Rounded up with one point to spare: a text 87.3 wide gets a floor of 89, so rounding
            // cannot force a wrap.
            QLabel* label = cardRow->titleLabel();
            // A short title keeps its one line when the row is narrow, unless its controls need the room.
            cardRow->setTitleFloor(int(std::ceil(QFontMetricsF(label->font()).horizontalAdvance(label->text()))) + 1);
        }
        // The card and what follows it 16 points apart, and the heading 6 points above the card.
        std::vector<QWidget*> members{card};
        members.insert(members.end(), section.trailing.begin(), section.trailing.end());
        SettingsColumnStack* group = SettingsCards::column(members, 16);
        // From here group means the outer stack, so a headed section is registered with its
        // heading and an unheaded one as the bare column.
        if (section.title) {
            group = SettingsCards::column({SettingsGroupHeading::make(*section.title), group}, 6);
            group->setObjectName(SettingsCards::headedGroupIdentifier);
            // This page keeps a headed group 16 points below the one before, not the 24 of other panes.
            group->setProperty("settingsHeadedSpacing", true);
        }
        // Ids should be unique: with a repeated one both groups appear in the column, but the map
        // keeps only the later.
        built.groups[section.id] = group;
        groups.push_back(group);
    }
    // The groups 16 points apart, and the footer 8 points below the last.
    QLabel* footerLabel = SettingsUI::caption(footer);
    footerLabel->setProperty("settingsWrapWidth", 560.0);
    footerLabel->setMaximumWidth(560);
    built.view = groups.empty() ? SettingsCards::column({footerLabel}, 16)
                                : SettingsCards::column({SettingsCards::column(groups, 16), footerLabel}, 8);
    // Captures the shared pointers by value; they would otherwise end with this call. The pictures
    // live as long as some copy of this function does.
    built.syncPictures = [pictures] {
        for (const auto& picture : pictures) picture->sync();
    };
    return built;
}

}  // namespace SettingsBasicLayout

}  // namespace varnoli
