/*
 * Checks whether the hand-over URL has a handler and opens it by starting xdg-open.
 */
#include "tebrin/Popup/TarnavelleHandOver.h"

#include "Platform/RunningApplications.h"
#include "tebrin/Desktop/ProgramLauncher.h"

namespace varnoli::TarnavelleHandOver {

std::function<bool(const std::string&)>& isAvailable() {
    static std::function<bool(const std::string&)> check = [](const std::string& address) {
        size_t colon = address.find(':');
        // For `url` the scheme is "tarnavelle"; an address without a colon, or starting with one,
        // counts as unavailable.
        return colon != std::string::npos && colon > 0 &&
               RunningApplications::hasHandlerForScheme(address.substr(0, colon));
    };
    return check;
}

bool open() { return ProgramLauncher::spawn({"xdg-open", url}) == 0; }

}  // namespace varnoli::TarnavelleHandOver
