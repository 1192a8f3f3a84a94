#pragma once
#include <QImage>
#include <QSizeF>

#include <filesystem>
#include <optional>
#include <string>

class QLabel;

namespace varnoli {

// The small cat drawings that decorate the about window and the popup's empty states. Each is a
// PNG resource twice: "<name>.png" at 1x and "<name>@2x.png" at 2x, in the resources' "art" folder.
namespace CatArt {

struct Image {
    QSizeF size;  // in points
    QImage oneX, twoX;
};

// The drawing at the given width in points (the height keeps its proportions, rounded half away
// from zero); none when either density is missing or unreadable or the 1x drawing has no width.
std::optional<Image> image(const std::string& name, double pointWidth);
std::optional<Image> image(const std::string& name, double pointWidth, const std::filesystem::path& resources);

// A label showing the drawing at its own size, in the density of the screen: decorative, not read
// by assistive technologies, and never stretched.
QLabel* decorativeView(const Image& image);

}  // namespace CatArt

}  // namespace varnoli
