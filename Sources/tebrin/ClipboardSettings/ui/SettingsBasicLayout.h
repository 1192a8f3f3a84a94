#pragma once
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QWidget;

namespace varnoli {

class DesignPictureChoice;

// The items of a pop-up shown as a row of picture cards: choosing a card chooses the item (and
// sends the pop-up's action), and the pop-up stays the model of the choice.
class PopUpPictures final : public QObject {
public:
    PopUpPictures(QComboBox* over, const std::vector<std::pair<QWidget*, QString>>& choices);
    QComboBox* popUp;
    QWidget* view;
    std::vector<DesignPictureChoice*> choices;
    void choose(int index);
    // Brings the cards in step with the pop-up's selection and enabled state.
    void sync();
};

// The basic page's column: one headed card per section, the listening-display row drawn as
// pictures, and a footer.
namespace SettingsBasicLayout {

struct Row {
    std::string id;
    std::optional<QString> title;
    std::vector<QWidget*> views;
};

struct Section {
    std::string id;
    std::optional<QString> title;
    std::vector<Row> rows;
    std::vector<QWidget*> trailing;
};

struct Built {
    QWidget* view = nullptr;
    std::map<std::string, QWidget*> groups;
    // Holds the pictures: keep it while the column is shown.
    std::function<void()> syncPictures;
};

Built build(const std::vector<Section>& sections, QComboBox* display, const QString& footer);

}  // namespace SettingsBasicLayout

}  // namespace varnoli
