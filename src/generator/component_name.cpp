/*
 * Judges a component name first by its text alone, then, once the target directory is open, by the
 * length its file system allows. The text checks run from the general to the particular and stop
 * at the first problem, which becomes one sentence quoting the name. The same code derives the
 * capitalised display name and the slash-joined module path.
 */
#include "generator/component_name.hpp"

#include "platform/fs/names/ascii_case.hpp"
#include "platform/fs/names/name_limit.hpp"
#include "platform/fs/names/path_parts.hpp"

#include <algorithm>
#include <vector>

namespace mkc {
namespace {

// How many directory levels below the target the name reaches, resolving
// ".." lexically; -1 once a ".." climbs above the target.
int depthBelowTarget(const std::vector<std::string_view>& levels) {
    // The running depth matters, not just the sum: "a/../../b/c" adds up to 1 but goes 1, 0, -1
    // and is stopped there. "ui/card" gives 2 and "x/.." gives 0.
    int depth = 0;
    for (const std::string_view level : levels) {
        depth += level == ".." ? -1 : 1;
        if (depth < 0) {
            return -1;
        }
    }
    return depth;
}

// `why` continues the sentence after the quoted name, so it has to start with a verb, as in "is
// too long".
Result<void> refuse(std::string_view componentName, std::string_view why) {
    std::string text = "the component name \"";
    text.append(componentName).append("\" ").append(why);
    return fail(std::move(text));
}

} // namespace

std::string capitalizeFirstLetter(std::string_view name) {
    std::string display(name);
    // front() of an empty string is undefined.
    if (!display.empty()) {
        display.front() = asciiUpper(display.front());
    }
    return display;
}

std::optional<std::string> exportLineProblemOf(std::string_view componentName,
                                               std::string_view separators) {
    for (const char c : componentName) {
        // Where char is signed, the bytes of a multi-byte character are negative and would pass
        // for control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return "contains a control character, which has no place in its export line";
        }
        if (c == '\'') {
            return "contains a single quote, which would end the module path of its export line";
        }
        if (c == '\\' && separators.find(c) == std::string_view::npos) {
            return "contains \"\\\", which the module path of its export line would read as "
                   "an escape (only \"/\" separates levels here)";
        }
    }
    return std::nullopt;
}

std::string modulePathOf(std::string_view componentName, std::string_view separators) {
    std::string path;
    path.reserve(componentName.size());
    while (!componentName.empty()) {
        // The last level has no separator after it, so npos is cut down to the length of what is
        // left. "./ui//card" yields ".", "ui", an empty level and "card", of which "ui/card"
        // remains.
        const std::size_t end =
            std::min(componentName.find_first_of(separators), componentName.size());
        const std::string_view level = componentName.substr(0, end);
        if (!level.empty() && level != ".") {
            if (!path.empty()) {
                path.push_back('/');
            }
            path.append(level);
        }
        // Skips the separator too, but not past the end after the last level, where remove_prefix
        // would be undefined.
        componentName.remove_prefix(std::min(end + 1, componentName.size()));
    }
    return path;
}

Result<void> checkComponentName(std::string_view componentName) {
    if (componentName.empty()) {
        return fail("the component name is empty");
    }
    if (const std::optional<std::string> problem = exportLineProblemOf(componentName)) {
        return refuse(componentName, *problem);
    }
    const std::vector<std::string_view> levels = pathParts(componentName);
    // Zero is refused as well, because it is the target itself. A name like "ui/x/..", at depth 1,
    // passes here and falls to the next check.
    if (depthBelowTarget(levels) <= 0) {
        return refuse(componentName, "does not name a directory inside the target directory");
    }
    // Lexically "s/x/.." is "s", but the system resolves ".." from wherever
    // a symlink "x" led: the target directory itself, or outside it.
    if (std::ranges::find(levels, "..") != levels.end()) {
        return refuse(componentName, "has a \"..\" part, which after a symlink may lead anywhere");
    }
    // Every level, not only the one made here: a level above it that the
    // system would read otherwise ("ui." as "ui", "nul" as a device,
    // "card:x" as a data stream) is not the directory the name spells.
    for (std::size_t i = 0; i < levels.size(); ++i) {
        auto changed = systemChangesName(levels[i]);
        if (!changed) {
            continue;
        }
        // When the last level is at fault the message speaks of the whole name; for an earlier
        // one, as in "nul/card", it quotes that part.
        if (i + 1 == levels.size()) {
            return refuse(componentName, *changed);
        }
        std::string part = "has a part \"";
        part.append(levels[i]).append("\" that ").append(*changed);
        return refuse(componentName, part);
    }
    return {};
}

Result<void> checkTargetDirectory(std::string_view targetDirectory) {
    if (targetDirectory.empty()) {
        return fail("the target directory is empty");
    }
    return {};
}

// Measures only the longest file name, since the shorter ones fit if it does.
Result<void> checkFileNameLengths(std::string_view componentName, const NativeDirectory& target,
                                  std::string_view targetShown) {
    std::size_t lastSeparator = componentName.size();
    // Ends one past the last separator, or at 0 without one: for "ui/card" at 3, leaving "card"
    // and the 16-character "card.module.scss".
    while (lastSeparator > 0 && !isPathSeparator(componentName[lastSeparator - 1])) {
        --lastSeparator;
    }
    // ".module.scss" and ".stories.tsx" are the longest of the suffixes.
    const std::string longest =
        std::string(componentName.substr(lastSeparator)).append(".module.scss");
    const std::optional<NameLength> over = nameLengthOver(target, longest);
    if (!over) {
        return {};
    }
    // Length, unit and limit all come from the same answer, so the two numbers in the message can
    // be compared.
    return refuse(componentName, "is too long: the file name " + longest + " would be " +
                                     std::to_string(over->length) + " " + std::string(over->unit) +
                                     ", and " + std::string(targetShown) + " keeps at most " +
                                     std::to_string(over->limit));
}

} // namespace mkc
