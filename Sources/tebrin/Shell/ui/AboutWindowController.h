#pragma once
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;

namespace varnoli {

class AppWindow;

// The about window: icon, name, version, links and copyright in a small fixed-size window, with a
// cat below its bottom edge that peeks up when the icon is clicked. One per process; the window is
// built on the first show() and dropped when it closes. Main thread only.
class AboutWindowController {
public:
    static constexpr int width = 300, height = 304;

    AboutWindowController();
    ~AboutWindowController();

    void show();
    void toggleCat();
    void setCatRevealed(bool revealed, bool animated);

    void openWebsite();
    void openPrivacyPolicy();
    void openLicense();
    void openSupport();

    AppWindow* window() const;
    QLabel* catView() const;
    QLabel* iconView() const;
    bool isCatRevealed() const { return catRevealed_; }

    // Opens a link; the desktop's opener unless a test replaces it.
    std::function<void(const std::string&)> openURL;
    // Whether the desktop asks for less motion (animations then jump).
    std::function<bool()> reduceMotion = [] { return false; };
    // Where the cat drawing is looked for; the application's resources unless set.
    std::string resourcesDir;

    static std::string copyrightNotice();

private:
    void build();
    struct Parts;
    std::unique_ptr<Parts> parts_;
    bool catRevealed_ = false;
};

}  // namespace varnoli
