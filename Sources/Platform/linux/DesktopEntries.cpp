#include "Platform/linux/DesktopEntries.h"

#include "Platform/BoundedFile.h"
#include "Platform/XdgDirs.h"

#include <algorithm>
#include <sstream>
#include <map>
#include <set>

namespace varnoli::desktop_entries {
namespace fs = std::filesystem;
namespace {

std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

std::string unescaped(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char next = value[++i];
        out += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    return out;
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// "de_DE.UTF-8@euro" -> {"de_DE", "de"}: the Name[...] keys to look for, best first.
std::vector<std::string> localeKeys() {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (auto value = xdg::environment(name); value && !value->empty()) {
            locale = *value;
            break;
        }
    locale = locale.substr(0, locale.find_first_of(".@"));
    std::vector<std::string> keys;
    if (locale.empty() || locale == "C" || locale == "POSIX") return keys;
    keys.push_back(locale);
    if (size_t underscore = locale.find('_'); underscore != std::string::npos) keys.push_back(locale.substr(0, underscore));
    return keys;
}

struct Parsed {
    bool application = false;
    bool hidden = false;
    DesktopEntry entry;
};

Parsed parse(const fs::path& file, const std::vector<std::string>& locales) {
    Parsed parsed;
    // Any program of the user's can put files here: a pipe must not hold the reader, nor a huge
    // file fill its memory. A desktop entry is a few kilobytes.
    BoundedFile::Contents contents = BoundedFile::read(file, 1024 * 1024);
    std::istringstream in(contents.ok() ? std::move(contents.bytes) : std::string());
    std::map<std::string, std::string> keys;
    bool inMainGroup = false;
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        size_t eq = line.find('=');
        if (!inMainGroup || eq == std::string::npos) continue;
        keys.emplace(trimmed(line.substr(0, eq)), unescaped(trimmed(line.substr(eq + 1))));
    }
    parsed.application = keys["Type"] == "Application";
    parsed.hidden = keys["Hidden"] == "true";
    parsed.entry.name = keys["Name"];
    for (auto it = locales.rbegin(); it != locales.rend(); ++it)
        if (auto named = keys.find("Name[" + *it + "]"); named != keys.end() && !named->second.empty())
            parsed.entry.name = named->second;
    parsed.entry.startupWMClass = keys["StartupWMClass"];
    parsed.entry.tryExec = keys["TryExec"];
    parsed.entry.exec = keys["Exec"];
    const std::string mimeTypes = keys["MimeType"];
    for (size_t start = 0; start < mimeTypes.size();) {
        size_t end = std::min(mimeTypes.find(';', start), mimeTypes.size());
        if (std::string type = trimmed(mimeTypes.substr(start, end - start)); !type.empty())
            parsed.entry.mimeTypes.push_back(type);
        start = end + 1;
    }
    return parsed;
}

}  // namespace

std::vector<fs::path> applicationFolders() {
    std::vector<fs::path> folders{xdg::dataHome() / "applications"};
    std::string dirs = xdg::environment("XDG_DATA_DIRS").value_or("");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = std::min(dirs.find(':', start), dirs.size());
        fs::path dir = dirs.substr(start, end - start);
        if (dir.is_absolute()) folders.push_back(dir / "applications");
        start = end + 1;
    }
    return folders;
}

std::vector<DesktopEntry> applicationEntries(const std::vector<fs::path>& folders) {
    std::vector<DesktopEntry> entries;
    std::set<std::string> seen;
    const auto locales = localeKeys();
    for (const auto& folder : folders) {
        std::error_code error;
        std::vector<fs::path> files;
        for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error))
            if (it->path().extension() == ".desktop" && it->is_regular_file(error)) files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::string id = fs::relative(file, folder, error).replace_extension().string();
            std::replace(id.begin(), id.end(), '/', '-');
            if (error || !seen.insert(id).second) continue;
            Parsed parsed = parse(file, locales);
            if (!parsed.application || parsed.hidden) continue;
            parsed.entry.id = id;
            entries.push_back(std::move(parsed.entry));
        }
    }
    return entries;
}

std::optional<DesktopEntry> entryWithId(const std::vector<DesktopEntry>& entries, const std::string& id) {
    for (const auto& entry : entries)
        if (entry.id == id) return entry;
    return std::nullopt;
}

std::optional<DesktopEntry> entryForWindowClass(const std::vector<DesktopEntry>& entries, const std::string& instance,
                                                const std::string& windowClass) {
    for (const std::string& wanted : {windowClass, instance})
        for (const auto& entry : entries)
            if (!wanted.empty() && entry.startupWMClass == wanted) return entry;
    for (const std::string& wanted : {windowClass, instance})
        for (const auto& entry : entries)
            if (!wanted.empty() && lowered(entry.id) == lowered(wanted)) return entry;
    return std::nullopt;
}

}  // namespace varnoli::desktop_entries
