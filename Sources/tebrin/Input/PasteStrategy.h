#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace varnoli {

// How the keystroke of an automatic paste reaches an application: some remote-desktop viewers
// need the modifier as a key of its own, some only take the clipboard.
enum class PasteStrategy { normal, bracket, copyOnly, copyResync };

namespace PasteStrategies {

const char* rawValue(PasteStrategy strategy);
// Exact, case-sensitive match of the four raw values.
std::optional<PasteStrategy> fromRawValue(std::string_view text);
// The built-in table by lower-cased application identifier.
const std::map<std::string, PasteStrategy>& builtIn();
// The user's entry (a valid raw value) for the lower-cased identifier, else the built-in one,
// else normal; normal for no identifier.
PasteStrategy resolve(const std::optional<std::string>& identifier,
                      const std::map<std::string, std::string>& userStrategies);
// Whether a window class names a terminal emulator, which pastes with Ctrl+Shift+V here.
bool isTerminal(const std::optional<std::string>& windowClass);

}  // namespace PasteStrategies
}  // namespace varnoli
