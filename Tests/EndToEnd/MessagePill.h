#pragma once
// The message pill at the foot of the screen, as a user meets it: a window named by its text (the
// tone's symbol, then the message), found with xdotool, its light words read off the dark pill.
#include "EndToEnd/ScreenText.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Platform/QtTestSupport.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli::test {

// `text` as an extended regular expression that matches it literally: messages hold dots,
// parentheses and question marks.
inline std::string literally(const std::string& text) {
    std::string pattern;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// The visible pill on `display` whose name (its text) matches `pattern`, a regular expression as
// xdotool takes it, once one shows; none when none showed within the wait.
inline std::optional<ShownWindow> waitForPill(const std::string& display, const std::string& pattern) {
    std::string id;
    VarnoliHome::waitFor([&] { return !(id = visibleWindowNamed(display, pattern)).empty(); });
    return id.empty() ? std::nullopt : shownWindow(display, id);
}

// Whether every one of `words` is read off the screen where `pill` stands within the wait: a window
// is shown before it is painted. When not, the failure says what was read last.
inline testing::AssertionResult pillReads(const ShownWindow& pill, const std::vector<std::string>& words) {
    auto app = makeGuiApplication("xcb");
    std::string read;
    const bool all = VarnoliHome::waitFor([&] {
        read = screenText(*app, pill, {.light = true, .threshold = 120, .scale = 3, .smooth = true});
        return std::all_of(words.begin(), words.end(), [&](const std::string& word) { return read.find(word) != std::string::npos; });
    });
    if (all) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "read off the pill: " << read;
}

}  // namespace varnoli::test
