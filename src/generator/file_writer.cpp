#include "generator/file_writer.hpp"

#include "generator/place_checks.hpp"
#include "platform/fs/fs.hpp"

namespace mkc {
namespace {

// Both identities asked now, the main index's last.
Result<void> refuseIfMainIndex(const std::optional<FileIdentity>& file, std::string_view shown,
                               bool isComponentIndex, const Result<Place>& mainIndex) {
    if (!file || !mainIndex) {
        return {};
    }
    return checkNotMainIndex(file, shown, isComponentIndex, identityAt(*mainIndex),
                             mainIndex->shown);
}

} // namespace

Result<Place> placeComponentFile(const NativeDirectory& component, std::string_view relative,
                                 std::string_view shown, bool isComponentIndex,
                                 const Result<Place>& mainIndex) {
    auto place = placeBelow(component, relative, LastLink::followed, "open", shown);
    if (!place) {
        return place;
    }
    if (auto checked = refuseIfMainIndex(identityAt(*place), shown, isComponentIndex, mainIndex);
        !checked) {
        return std::unexpected(checked.error());
    }
    return place;
}

// The texts are a few hundred bytes: the whole text goes to the file in one
// write, with no buffer of ours in between; errors carry the path as formed.
Result<void> writeComponentFile(const Place& place, std::string_view text, bool isComponentIndex,
                                const Result<Place>& mainIndex) {
    auto file = openFileToFill(place);
    if (!file) {
        return std::unexpected(file.error());
    }
    if (auto checked = refuseIfMainIndex(file->identity, place.shown, isComponentIndex, mainIndex);
        !checked) {
        return checked;
    }
    return fillFile(*file, text, place.shown);
}

} // namespace mkc
