/*
 * Judges one window's JSON description against a screenshot and returns a line of text for each
 * fault found. checkWindow goes through the window's lists of texts, widgets, controls and choices
 * and hands the entries to small checks, which return a text for a fault and nothing otherwise.
 * The contrast and figure checks read pixels; the others work from the recorded numbers and names
 * alone. pictureSettled stands apart and compares two screenshots, so that a caller can first
 * learn whether the picture is ready. Rectangles from the JSON serve directly as pixel positions,
 * so the image must start at the screen's origin at one pixel per unit.
 */
#include "Windows/ScreenCheck.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

namespace varnoli::test {
namespace {

// Undoes the sRGB curve for one channel, 0 to 255 in, 0 to 1 out. Dark values take the straight
// part: 10 / 255 is 0.039 and is divided by 12.92, while 11 / 255 is 0.043 and goes through the
// power.
double channel(int value) {
    const double s = value / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1.
double luminance(QRgb c) { return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c)); }

// Reads [x, y, w, h]. A missing or short array yields zeros for the absent numbers, so an absent
// rectangle comes out empty instead of failing.
QRect rectOf(const QJsonValue& value) {
    const QJsonArray a = value.toArray();
    return {a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt()};
}

// Eight characters hold the '#', six digits and the closing zero; alpha is dropped.
std::string hex(QRgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", qRed(c), qGreen(c), qBlue(c));
    return text;
}

// One decimal, for messages only: the checks compare the unrounded values.
std::string fixed(double value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Who a finding is about: the widget's class and name and, for a text, the text.
std::string subject(const QJsonObject& item) {
    std::string who = item["class"].toString().toStdString();
    if (!item["name"].toString().isEmpty()) who += " " + item["name"].toString().toStdString();
    // Sixty characters are enough to find the text again and keep the message for a long paragraph
    // short.
    if (item.contains("text")) who += " \"" + item["text"].toString().left(60).toStdString() + "\"";
    return who;
}

// A control that a screen reader would announce by nothing, or by a program's identifier: an empty
// name, one camel-case word ("settingsPaneGeneral") or a dotted key ("dictation.settings.add").
std::optional<std::string> nameFault(const QJsonObject& control) {
    // Trimmed, so a name made of spaces counts as no name.
    const QString name = control["accessibleName"].toString().trimmed();
    // Needs a small letter first and a capital later, with no space: "Settings" and "Save as" do
    // not match.
    static const QRegularExpression camel(QStringLiteral("^[a-z]+[A-Z][A-Za-z0-9]*$"));
    static const QRegularExpression dotted(QStringLiteral("^[A-Za-z0-9_]+(\\.[A-Za-z0-9_]+)+$"));
    std::string who = subject(control) + " (role " + std::to_string(control["role"].toInt());
    if (!control["hint"].toString().isEmpty()) who += ", hint \"" + control["hint"].toString().left(60).toStdString() + "\"";
    who += ")";
    if (name.isEmpty()) return who + ": has no accessible name";
    // The dotted pattern also fits a plain number such as "1.5", so at least one letter is
    // required before a dotted name counts as an identifier.
    if (camel.match(name).hasMatch() || (dotted.match(name).hasMatch() && name.contains(QRegularExpression("[A-Za-z]"))))
        return who + ": is named by an identifier, \"" + name.toStdString() + "\"";
    return std::nullopt;
}

// Returns nothing both when the contrast suffices and when it can't be measured: a disabled text,
// a visible part under three pixels either way, or one that lies off the screenshot.
std::optional<std::string> contrastFault(const QJsonObject& text, const QImage& screen) {
    if (!text["enabled"].toBool()) return std::nullopt;
    const QRect visible = rectOf(text["visible"]);
    if (visible.width() < 3 || visible.height() < 3) return std::nullopt;
    const std::optional<Contrast> seen = measureContrast(screen, visible);
    if (!seen) return std::nullopt;
    const double px = text["px"].toDouble();
    // A 20 px text needs 3:1 when bold and 4.5:1 when not; from 24 px on the weight no longer
    // matters.
    const bool large = px >= 24 || (px >= 18.66 && text["bold"].toBool());
    const double wanted = large ? 3.0 : 4.5;
    if (seen->ratio >= wanted) return std::nullopt;
    return subject(text) + ": " + hex(seen->ink) + " on " + hex(seen->ground) + " is " + fixed(seen->ratio) +
           ":1, less than " + fixed(wanted) + ":1";
}

// Tests width, then height, then clipping by ancestors, and returns at the first hit, so a text
// gives at most one finding here. Text that scrolls is exempt from all three.
std::optional<std::string> cutFault(const QJsonObject& text) {
    if (text["scrolls"].toBool()) return std::nullopt;
    const double need = text["need"].toDouble(), room = text["room"].toDouble();
    // One pixel of slack absorbs rounding: a need of 101 in a room of 100 passes, 102 does not.
    if (!text["elides"].toBool() && need > room + 1)
        return subject(text) + ": cut without \"…\", needs " + fixed(need) + " px, has " + fixed(room);
    const double needHeight = text["needHeight"].toDouble(), roomHeight = text["roomHeight"].toDouble();
    if (needHeight > roomHeight + 1)
        return subject(text) + ": cut, needs " + fixed(needHeight) + " px of height, has " + fixed(roomHeight);
    if (const QRect visible = rectOf(text["visible"]), box = rectOf(text["box"]); visible != box)
        return subject(text) + ": cut off by the widget it lies in (drawn in " + std::to_string(box.width()) + "x" +
               std::to_string(box.height()) + " at " + std::to_string(box.x()) + "," + std::to_string(box.y()) + ", seen " +
               std::to_string(visible.width()) + "x" + std::to_string(visible.height()) + " at " +
               std::to_string(visible.x()) + "," + std::to_string(visible.y()) + ")";
    return std::nullopt;
}

// The share of a figure's edge where its drawing meets the ground around it with a step: a
// drawing that fades out inside the figure meets it smoothly. A thin rim drawn on purpose (a card's
// outline or lip) steps too, but a few pixels further in the figure meets the ground's colour again.
std::optional<std::string> cutFigure(const QJsonObject& widget, const QRect& window, const QImage& screen) {
    const QRect r = rectOf(widget["rect"]);
    if (r != rectOf(widget["visible"])) return subject(widget) + ": its figure is cut by the widget it lies in";
    // Two colours differ when their furthest channel is more than 24 apart; a gap of exactly 24
    // still counts as the same, which lets soft shading pass.
    auto differ = [](QRgb a, QRgb b) {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 24;
    };
    constexpr int rim = 4;  // the deepest outline that is not a drawing of its own
    int edge = 0, steps = 0;
    // Compares an edge pixel with its neighbour just outside, in direction (dx, dy), and with one
    // `rim` pixels further in. For the top edge dy is -1, so `out` is one row up and `deeper` four
    // rows down.
    auto compare = [&](int x, int y, int dx, int dy) {
        const QPoint in(x, y), out(x + dx, y + dy), deeper(x - rim * dx, y - rim * dy);
        // Where the outside neighbour is beyond the window or the image there is no ground to
        // compare with, so the pixel is not counted at all.
        if (!window.contains(out) || !screen.rect().contains(out) || !screen.rect().contains(in)) return;
        ++edge;
        const QRgb ground = screen.pixel(out);
        // A figure too thin to have a pixel that deep is judged by its edge pixel alone.
        if (differ(screen.pixel(in), ground) && (!r.contains(deeper) || differ(screen.pixel(deeper), ground))) ++steps;
    };
    // right() and bottom() are the last pixels inside the rectangle, hence the <= in both loops.
    for (int x = r.left(); x <= r.right(); ++x) {
        compare(x, r.top(), 0, -1);
        compare(x, r.bottom(), 0, 1);
    }
    for (int y = r.top(); y <= r.bottom(); ++y) {
        compare(r.left(), y, -1, 0);
        compare(r.right(), y, 1, 0);
    }
    // Tolerates 2% of the edge, but never fewer than four pixels: 1000 edge pixels allow 20 steps,
    // 100 allow 4.
    if (steps <= std::max(4, edge / 50)) return std::nullopt;
    return subject(widget) + ": its drawing is cut at its edges (" + std::to_string(steps) + " of " + std::to_string(edge) +
           " edge pixels)";
}

// An area wholly off the image counts as flat, so pictureSettled turns down a window that the
// screenshot doesn't show. The mask leaves alpha out of the comparison.
bool oneFlatColour(const QImage& screen, const QRect& box) {
    const QRect area = box & screen.rect();
    if (area.isEmpty()) return true;
    const QRgb first = screen.pixel(area.topLeft()) & 0xFFFFFF;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((screen.pixel(x, y) & 0xFFFFFF) != first) return false;
    return true;
}

}  // namespace

// The order of the colours doesn't matter. Adding 0.05 keeps the divisor above zero and sets the
// top of the range: white on black is 1.05 / 0.05 = 21.
double contrastRatio(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::optional<Contrast> measureContrast(const QImage& screen, const QRect& box) {
    const QRect area = box & screen.rect();
    if (area.isEmpty()) return std::nullopt;
    std::unordered_map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[screen.pixel(x, y) & 0xFFFFFF];
    Contrast seen;
    seen.ground = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    // The colours by their distance from the ground; the ink is the furthest that three pixels reach.
    std::vector<std::pair<double, QRgb>> inks;
    // The ground is in this list too, at ratio 1, so a box of one colour ends with ink equal to
    // ground.
    for (const auto& [colour, count] : counts) inks.emplace_back(contrastRatio(colour, seen.ground), colour);
    std::sort(inks.begin(), inks.end(), std::greater<>());
    int reached = 0;
    // Pixels add up over the colours, furthest first: with one black pixel and two dark grey ones
    // the sum goes 1, 3, and the dark grey becomes the ink. A stray pixel or two thus can't set
    // the ratio alone.
    for (const auto& [ratio, colour] : inks) {
        reached += counts[colour];
        seen.ratio = ratio;
        seen.ink = colour;
        if (reached >= 3) break;
    }
    return seen;
}

bool pictureSettled(const QJsonObject& window, const QImage& first, const QImage& second) {
    if (first.size() != second.size() || oneFlatColour(second, rectOf(window["rect"]))) return false;
    // Only the text boxes are compared, so a change elsewhere in the window does not hold up the
    // check. Texts outside the image are skipped.
    for (const QJsonValue& value : window["texts"].toArray()) {
        const QRect visible = rectOf(value.toObject()["visible"]) & second.rect();
        if (!visible.isEmpty() && first.copy(visible) != second.copy(visible)) return false;
    }
    return true;
}

std::vector<std::string> checkWindow(const QJsonObject& window, const QImage& screen) {
    std::vector<std::string> faults;
    const QRect frame = rectOf(window["rect"]);
    for (const QJsonValue& value : window["texts"].toArray()) {
        const QJsonObject text = value.toObject();
        // Both checks run, so one text can be reported for its colours and for being cut.
        if (auto fault = contrastFault(text, screen)) faults.push_back(*fault);
        if (auto fault = cutFault(text)) faults.push_back(*fault);
    }
    for (const QJsonValue& value : window["widgets"].toArray()) {
        const QJsonObject widget = value.toObject();
        // Scrolled widgets may lie outside the frame. A widget reported here skips the figure
        // check, while a scrolled figure still gets it.
        if (!widget["scrolls"].toBool() && !frame.contains(rectOf(widget["rect"])))
            faults.push_back(subject(widget) + ": lies partly outside its window");
        else if (widget["figure"].toBool())
            if (auto fault = cutFigure(widget, frame, screen)) faults.push_back(*fault);
    }
    for (const QJsonValue& value : window["controls"].toArray())
        if (auto fault = nameFault(value.toObject())) faults.push_back(*fault);
    for (const QJsonValue& value : window["choices"].toArray()) {
        const QJsonObject choice = value.toObject();
        // Titles are compared trimmed and with case: "Open", "Open " and "open" give one finding,
        // "Open" 2 times.
        std::map<QString, int> seen;
        for (const QJsonValue& title : choice["titles"].toArray()) ++seen[title.toString().trimmed()];
        for (const auto& [title, count] : seen)
            if (count > 1)
                faults.push_back(subject(choice) + ": offers \"" + title.toStdString() + "\" " + std::to_string(count) + " times");
    }
    // The class stands in for a window without a title. The prefix is added to all findings at the
    // end, so the checks need not know their window.
    const std::string name = window["title"].toString().isEmpty() ? window["class"].toString().toStdString()
                                                                   : window["title"].toString().toStdString();
    for (std::string& fault : faults) fault = name + ": " + fault;
    return faults;
}

}  // namespace varnoli::test
