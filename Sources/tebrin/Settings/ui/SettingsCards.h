#pragma once
#include "tebrin/Settings/ui/SettingsCardRow.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QVBoxLayout;

namespace varnoli {

// A rounded card of rows with hairlines between them. It hides itself while every row is hidden,
// and shows itself again only when it was the one that hid.
class SettingsCard : public QWidget {
public:
    explicit SettingsCard(std::vector<QWidget*> rows, QWidget* parent = nullptr);

    std::vector<QWidget*> rows() const { return rows_; }
    bool hiddenForEmptiness() const { return hiddenForEmptiness_; }
    bool drawsSeparators = true;
    // The hairlines' frames between the visible rows, in the card's coordinates.
    std::vector<QRect> separatorFrames() const;
    static bool isDark(const QWidget& widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rowVisibilityChanged();
    QVBoxLayout* stack_;
    std::vector<QWidget*> rows_;
    bool hiddenForEmptiness_ = false;
};

// The vertical column of a pane: cards, headings, callouts and captions span its width, other
// members keep their own width at the leading edge.
class SettingsColumnStack : public QWidget {
public:
    explicit SettingsColumnStack(int spacing, QWidget* parent = nullptr);
    void addArrangedSubview(QWidget* view);
};

namespace SettingsGroupHeading {
inline constexpr const char* identifier = "settings.groupHeading";
QLabel* make(const QString& text);
}  // namespace SettingsGroupHeading

namespace SettingsCards {
inline constexpr const char* headedGroupIdentifier = "settings.headedGroup";
// A view with this property set true takes the whole width of its card row.
inline constexpr const char* fullWidthProperty = "settingsFullWidth";
using FormRow = std::pair<std::optional<QString>, std::vector<QWidget*>>;

// One card from form rows (a title or none, and the views of the row). The views are taken over:
// stacks among them may be taken apart and their views moved into the card's rows.
SettingsCard* card(const std::vector<FormRow>& rows);
// Gives the titled rows of the cards one label column of this width: each title keeps it before it
// wraps, where its row has the room (the controls beside it come first).
void setTitleColumn(const std::vector<SettingsCard*>& cards, double labelWidth);
SettingsColumnStack* column(const std::vector<QWidget*>& views, int spacing);
void stretch(QWidget* stack);
bool fillsColumn(const QWidget* view);
bool isCaptionLike(const QWidget* view);
std::optional<QString> strippedTitle(const std::optional<QString>& title);
}  // namespace SettingsCards

}  // namespace varnoli
