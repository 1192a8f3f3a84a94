/*
 * Joins page paths to the site root, which already ends in a slash; in `website` and `privacy`
 * only the exact code "ja" selects the Japanese page.
 */
#include "tebrin/Desktop/ProductLinks.h"

namespace varnoli {

std::string ProductLinks::website(const std::string& code) {
    return code == "ja" ? websiteRoot : std::string(websiteRoot) + "en/";
}

std::string ProductLinks::privacy(const std::string& code) {
    return std::string(websiteRoot) + (code == "ja" ? "privacy/" : "en/privacy/");
}

std::string ProductLinks::license() { return std::string(websiteRoot) + "eula/"; }

std::string ProductLinks::support() { return std::string("mailto:") + supportAddress; }

}  // namespace varnoli
