#pragma once
#include <string>

namespace varnoli {

// The product's web site and support address, and the pages the menus and the about window link to.
namespace ProductLinks {

inline constexpr const char* websiteRoot = "https://varnoli.jp/";
inline constexpr const char* supportAddress = "support@varnoli.jp";

// The site's root page in Japanese, its "/en/" page in every other language.
std::string website(const std::string& languageCode);
std::string privacy(const std::string& languageCode);  // "/privacy/" or "/en/privacy/"
std::string license();                                 // "/eula/"
std::string support();                                 // "mailto:" the support address

}  // namespace ProductLinks

}  // namespace varnoli
