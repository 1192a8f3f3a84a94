#pragma once
// How the views of a settings form become the rows of a card, decided from what kind of view each
// one is. The widget side says what each view is and builds the rows; views are named here by
// their index in the widget side's own list.
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

struct FormViewKind {
    enum class Kind {
        caption,   // a caption, or a caption with info buttons
        checkbox,  // a settings checkbox
        checkboxGroup,  // a checkbox leading a row of its own controls and captions
        wide,      // a list, an editor, or anything wider than 240 points that is not a button
        control,   // anything else
    } kind;
    int view = 0;                      // the view's index
    std::vector<int> captions = {};    // checkboxGroup: the captions that came with the checkbox
    std::vector<int> controls = {};    // checkboxGroup: the other views that came with it
};

struct FormRowInput {
    std::optional<std::string> title;
    std::vector<FormViewKind> views;  // already flattened, in order
};

// One row to build.
struct CardRowSpec {
    std::optional<std::string> title = {};
    std::optional<int> checkbox = {};
    std::vector<int> controls = {};
    std::vector<int> captions = {};
    std::optional<int> fullWidth = {};

    bool operator==(const CardRowSpec&) const = default;
};

// The rows of one card. An untitled form row continues the row before it (captions under its
// title, controls beside its controls) unless that row ends in a wide view; a form row holding a
// checkbox shows the checkbox's title, never its own.
std::vector<CardRowSpec> planCardRows(const std::vector<FormRowInput>& rows);

}  // namespace varnoli
