/*
 * Turns form rows into card rows in two steps. Each form row's views are first sorted into specs
 * of their own, then those specs are merged into the card built so far. Merging looks only at the
 * card's last row, so form rows must arrive in display order. Views stay bare indexes throughout.
 */
#include "tebrin/Settings/SettingsCardPlan.h"

#include "tebrin/Settings/SettingsFormRules.h"

namespace varnoli {
namespace {

using Kind = FormViewKind::Kind;

// The specs of one form row, before they are merged with the rows before it.
std::vector<CardRowSpec> sortViews(const std::vector<FormViewKind>& views) {
    std::vector<CardRowSpec> specs;
    for (const FormViewKind& view : views) {
        switch (view.kind) {
        // A caption joins the latest spec whatever that holds, a checkbox or wide view included;
        // only a leading caption opens a spec.
        case Kind::caption:
            if (specs.empty()) specs.emplace_back();
            specs.back().captions.push_back(view.view);
            break;
        case Kind::checkbox: specs.push_back(CardRowSpec{.checkbox = view.view}); break;
        case Kind::checkboxGroup:
            specs.push_back(CardRowSpec{.checkbox = view.view, .controls = view.controls, .captions = view.captions});
            break;
        case Kind::wide:
            if (!specs.empty() && !specs.back().checkbox && !specs.back().fullWidth) specs.back().fullWidth = view.view;
            else specs.push_back(CardRowSpec{.fullWidth = view.view});
            break;
        case Kind::control: {
            // A control starts a new spec once the last one has both controls and captions.
            // Controls 0 and 1, caption 2, control 3 give {controls 0, 1; caption 2} and {control
            // 3}.
            bool joins = !specs.empty() && !specs.back().checkbox && !specs.back().fullWidth &&
                         !(!specs.back().captions.empty() && !specs.back().controls.empty());
            if (joins) specs.back().controls.push_back(view.view);
            else specs.push_back(CardRowSpec{.controls = {view.view}});
            break;
        }
        }
    }
    return specs;
}

void append(std::vector<int>& to, const std::vector<int>& more) { to.insert(to.end(), more.begin(), more.end()); }

void merge(std::vector<CardRowSpec>& card, std::vector<CardRowSpec> specs, const std::optional<std::string>& title) {
    if (specs.empty()) {
        if (title) card.push_back(CardRowSpec{.title = title});
        return;
    }
    bool anyCheckbox = false;
    for (const auto& spec : specs) anyCheckbox = anyCheckbox || spec.checkbox.has_value();
    // A title opens a new row and the specs go in unmerged. With a checkbox present the title is
    // dropped and the specs go through the loop below.
    if (!anyCheckbox && title) {
        specs.front().title = title;
        for (auto& spec : specs) card.push_back(std::move(spec));
        return;
    }
    for (auto& spec : specs) {
        bool bothCaptionsAndControls = !spec.captions.empty() && !spec.controls.empty();
        // The empty test must precede card.back(). Past this branch a spec holds only controls or
        // only captions.
        if (spec.checkbox || card.empty() || card.back().fullWidth || spec.fullWidth || bothCaptionsAndControls) {
            card.push_back(std::move(spec));
        } else if (!spec.controls.empty()) {
            CardRowSpec& last = card.back();
            if (!last.captions.empty() && last.checkbox) card.push_back(std::move(spec));
            else append(last.controls, spec.controls);
        } else {
            append(card.back().captions, spec.captions);
        }
    }
}

}  // namespace

std::vector<CardRowSpec> planCardRows(const std::vector<FormRowInput>& rows) {
    std::vector<CardRowSpec> card;
    for (const FormRowInput& row : rows) merge(card, sortViews(row.views), strippedTitle(row.title));
    return card;
}

}  // namespace varnoli
