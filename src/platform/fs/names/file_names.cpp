#include "platform/fs/names/file_names.hpp"

#include "platform/fs/names/ascii_case.hpp"

#include <algorithm>
#include <array>

namespace mkc {
namespace {

// COM and LPT take a digit, or one of the superscripts ¹ ² ³, which Windows
// counts as digits (UTF-8 here).
bool isPortNumber(std::string_view text) {
    constexpr std::array<std::string_view, 3> superscripts{"\xc2\xb9", "\xc2\xb2", "\xc2\xb3"};
    if (text.size() == 1) {
        return text[0] >= '0' && text[0] <= '9';
    }
    return std::ranges::find(superscripts, text) != superscripts.end();
}

// The list that Go's filepath.IsLocal (isReservedName) and Rust's standard
// library check, after Microsoft's "Naming Files, Paths, and Namespaces":
// the part before the first dot, with its trailing spaces dropped, names a
// device whatever the case. CONIN$ and CONOUT$ open the console.
bool isReservedBase(std::string_view base) {
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (equalIgnoringAsciiCase(base, device)) {
            return true;
        }
    }
    if (base.size() < 4) {
        return false;
    }
    const std::string_view prefix = base.substr(0, 3);
    return (equalIgnoringAsciiCase(prefix, "COM") || equalIgnoringAsciiCase(prefix, "LPT")) &&
           isPortNumber(base.substr(3));
}

std::string_view deviceBaseOf(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    return base;
}

// The characters that Microsoft's "Naming Files, Paths, and Namespaces"
// reserves, and the control characters 1-31. A colon is the worst of them:
// NTFS reads "card:x" as the data stream x of the file card, and
// "card::$INDEX_ALLOCATION" as the directory card itself.
std::optional<std::string> refusedCharacterIn(std::string_view name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) {
            return "a control character";
        }
        if (c == '"') {
            return "'\"'";
        }
        if (std::string_view("<>:|?*").find(c) != std::string_view::npos) {
            return std::string("\"").append(1, c).append("\"");
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> windowsChangesName(std::string_view name) {
    if (const std::optional<std::string> character = refusedCharacterIn(name)) {
        return "contains " + *character + ", which Windows does not allow in a file name";
    }
    // Win32 strips trailing dots and spaces from the last part of a path
    // before the file system sees it, so "card." would be the folder "card".
    if (name.ends_with('.')) {
        return "ends in a dot, which Windows removes from a file name";
    }
    if (name.ends_with(' ')) {
        return "ends in a space, which Windows removes from a file name";
    }
    if (const std::string_view base = deviceBaseOf(name); isReservedBase(base)) {
        std::string reason = "is the device ";
        for (const char c : base) {
            reason.push_back(asciiUpper(c));
        }
        return reason.append(" on Windows, which reserves that name with any extension");
    }
    return std::nullopt;
}

std::optional<std::string> systemChangesName([[maybe_unused]] std::string_view name) {
#ifdef _WIN32
    return windowsChangesName(name);
#else
    return std::nullopt;
#endif
}

} // namespace mkc
