#include "generator/place_checks.hpp"

#include "generator/component_paths.hpp"
#include "platform/fs/identity/directory_entries.hpp"
#include "platform/fs/names/ascii_case.hpp"
#include "platform/fs/names/path_parts.hpp"
#include "platform/fs/place/place.hpp"

#include <algorithm>
#include <string>

namespace mkc {
namespace {

// The entry of `directory` that `name` leads to when the directory holds
// no entry spelled exactly so: then the file system matches names without
// regard to case (Windows, macOS, a casefolded Linux directory, FAT) or by
// a short 8.3 name. The entry is the one with the same identity, or, on a
// file system whose inode numbers differ from one lookup to the next (some
// FUSE ones), the one that differs only in ASCII case. Only asked when the
// name leads somewhere, so a new component costs one query.
std::optional<std::string> otherSpellingOf(const NativeDirectory& directory, std::string_view shown,
                                           std::string_view name) {
    const auto identity = identityAt(directory, name);
    if (!identity) {
        return std::nullopt;
    }
    auto entries = entryNamesIn(directory, shown);
    if (!entries || std::ranges::find(*entries, name) != entries->end()) {
        return std::nullopt;
    }
    std::optional<std::string> byIdentity;
    std::optional<std::string> byLetters;
    for (const std::string& entry : *entries) {
        const auto other = identityAt(directory, entry);
        const bool oneFile = other && *other == *identity;
        const bool oneSpelling = equalIgnoringAsciiCase(entry, name);
        if (oneFile && oneSpelling) {
            return entry;
        }
        if (oneFile && !byIdentity) {
            byIdentity = entry;
        }
        if (oneSpelling && !byLetters) {
            byLetters = entry;
        }
    }
    return byIdentity ? byIdentity : byLetters;
}

} // namespace

// A level that cannot be entered stops the check: the act that needs it
// reports why.
Result<void> checkSpellings(std::string_view componentName, std::string_view targetDirectory,
                            const NativeDirectory& target) {
    std::string shown(targetDirectory);
    std::optional<NativeDirectory> entered;
    const std::vector<std::string_view> levels = pathParts(componentName);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const NativeDirectory& directory = entered ? *entered : target;
        if (auto existing = otherSpellingOf(directory, shown, levels[i])) {
            std::string text = "the component name \"";
            text.append(componentName)
                .append("\" leads to ")
                .append(joinPath(shown, *existing))
                .append(": this file system does not tell the two spellings apart");
            return fail(std::move(text));
        }
        if (i + 1 == levels.size()) {
            break;
        }
        auto next = directoryBelow(directory, levels[i], "open", shown);
        if (!next) {
            break;
        }
        entered = std::move(*next);
        shown = joinPath(shown, levels[i]);
    }
    return {};
}

// A component directory linked to one of them would put its index.ts over
// that directory's own index, and hold the target directory in a loop.
// Where the target's climb could not see every directory above it (its
// mount's wider place is hidden), only a component directory whose own
// climb meets the target is known not to be one of them: a new one made
// in the target, or one below it.
Result<void> checkComponentDirectory(const NativeDirectory& component,
                                     const NativeDirectory& target, std::string_view name,
                                     std::string_view shown, std::string_view targetShown) {
    // The usual case, a directory made or found in the target (or in a
    // directory of it, for a nested name), is settled in a few calls.
    if (liesPlainlyBelow(component, target, pathParts(name).size())) {
        return {};
    }
    const auto identity = identityOf(component);
    if (!identity) {
        return {};
    }
    const Ancestry above = identitiesFromHereUp(target);
    const auto found = std::ranges::find(above.levels, *identity);
    if (found != above.levels.end()) {
        return fail("the component directory " + std::string(shown) +
                    (found == above.levels.begin() ? " is the target directory"
                                                   : " holds the target directory"));
    }
    if (above.complete) {
        return {};
    }
    const auto targetIdentity = identityOf(target);
    const Ancestry componentAbove = identitiesFromHereUp(component);
    if (targetIdentity &&
        std::ranges::find(componentAbove.levels, *targetIdentity) != componentAbove.levels.end()) {
        return {};
    }
    return fail("the component directory " + std::string(shown) + " is not below the target " +
                "directory " + std::string(targetShown) +
                ", a mount whose place in its file system cannot be seen from here (a chroot or " +
                "a container): it could hold the target directory");
}

Result<void> checkNotMainIndex(const std::optional<FileIdentity>& file, std::string_view shown,
                               bool isComponentIndex, const std::optional<FileIdentity>& mainIndex,
                               std::string_view mainShown) {
    if (!file || !mainIndex || *file != *mainIndex) {
        return {};
    }
    std::string text = isComponentIndex ? "the component index " : "the component file ";
    text.append(shown).append(" is the main index ").append(mainShown);
    return fail(std::move(text));
}

} // namespace mkc
