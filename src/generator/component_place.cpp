#include "generator/component_place.hpp"

#include "platform/fs/identity/directory_entries.hpp"
#include "platform/fs/identity/file_identity.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace mkc {
namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringAsciiCase(std::string_view one, std::string_view other) {
    return std::ranges::equal(one, other, {}, lowerAscii, lowerAscii);
}

std::string pathIn(std::string_view directory, std::string_view name) {
    std::string path(directory);
    path.append("/").append(name);
    return path;
}

// The entry of `directory` that `name` leads to when the directory holds
// no entry spelled exactly so: then the file system matches names without
// regard to case (Windows, macOS, a casefolded Linux directory, FAT) or by
// a short 8.3 name. The entry is the one with the same identity, or, on a
// file system whose inode numbers differ from one lookup to the next (some
// FUSE ones), the one that differs only in ASCII case. Only asked when the
// name leads somewhere, so a new component costs one query.
std::optional<std::string> otherSpellingOf(std::string_view directory, std::string_view name) {
    const auto identity = identityAt(pathIn(directory, name));
    if (!identity) {
        return std::nullopt;
    }
    auto entries = entryNamesIn(directory);
    if (!entries || std::ranges::find(*entries, name) != entries->end()) {
        return std::nullopt;
    }
    std::optional<std::string> byIdentity;
    std::optional<std::string> byLetters;
    for (const std::string& entry : *entries) {
        const auto other = identityAt(pathIn(directory, entry));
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

Result<void> checkSpellings(std::string_view componentName, std::string_view targetDirectory) {
    std::string directory(targetDirectory);
    for (const std::string_view level : directoryLevelsOf(componentName)) {
        if (auto existing = otherSpellingOf(pathIn(directory, "."), level)) {
            std::string text = "the component name \"";
            text.append(componentName)
                .append("\" leads to ")
                .append(pathIn(directory, *existing))
                .append(": this file system does not tell the two spellings apart");
            return fail(std::move(text));
        }
        directory = pathIn(directory, level);
    }
    return {};
}

// How many levels above the target directory the existing directory
// `directory` is (0: the target itself), walking up by ".." by identity until
// the root, whose ".." is the root again; nothing when it is none of them.
// A component directory linked to one of them would put its index.ts over
// that directory's own index, and hold the target directory in a loop.
std::optional<int> levelsAboveTarget(const FileIdentity& directory,
                                     std::string_view targetDirectory) {
    std::string level = pathIn(targetDirectory, ".");
    auto identity = identityAt(level);
    for (int above = 0; identity; ++above) {
        if (*identity == directory) {
            return above;
        }
        level.append("/..");
        auto parent = identityAt(level);
        if (parent && *parent == *identity) {
            break;
        }
        identity = parent;
    }
    return std::nullopt;
}

} // namespace

Result<void> checkComponentPlace(std::string_view componentName, std::string_view targetDirectory,
                                 const ComponentPaths& paths) {
    if (auto spelled = checkSpellings(componentName, targetDirectory); !spelled) {
        return spelled;
    }
    // A component that does not exist yet can be neither.
    const auto directory = identityAt(paths.directory);
    if (!directory) {
        return {};
    }
    if (const auto above = levelsAboveTarget(*directory, targetDirectory)) {
        return fail("the component directory " + paths.directory +
                    (*above == 0 ? " is the target directory" : " holds the target directory"));
    }
    // Any of the four files, not only the index: a card.tsx linked to the
    // main index would have the template written over it. The index is
    // asked for once.
    const std::string mainIndex = mainIndexPath(targetDirectory);
    const auto mainIdentity = identityAt(mainIndex);
    if (!mainIdentity) {
        return {};
    }
    for (const std::string* file :
         {&paths.source, &paths.styleModule, &paths.index, &paths.story}) {
        if (const auto identity = identityAt(*file); identity && *identity == *mainIdentity) {
            const char* what =
                file == &paths.index ? "the component index " : "the component file ";
            return fail(what + *file + " is the main index " + mainIndex);
        }
    }
    return {};
}

} // namespace mkc
