#include "generator/file_writer.hpp"

#include "generator/component_place.hpp"
#include "platform/fs/fs.hpp"

namespace mkc {

Result<Place> placeComponentFile(const NativeDirectory& component, std::string_view relative,
                                 std::string_view shown, bool isComponentIndex,
                                 const MainIndex& mainIndex) {
    auto place = placeBelow(component, relative, LastLink::followed, "open", shown);
    if (!place) {
        return place;
    }
    if (auto checked = checkNotMainIndex(identityAt(*place), shown, isComponentIndex,
                                         mainIndex.identity, mainIndex.shown);
        !checked) {
        return std::unexpected(checked.error());
    }
    return place;
}

// The texts are a few hundred bytes: the whole text goes to the file in one
// write, with no buffer of ours in between; errors carry the path as formed.
Result<void> writeComponentFile(const Place& place, std::string_view text, bool isComponentIndex,
                                const MainIndex& mainIndex) {
    auto file = openFileToFill(place);
    if (!file) {
        return std::unexpected(file.error());
    }
    if (auto checked = checkNotMainIndex(identityOf(*file), place.shown, isComponentIndex,
                                         mainIndex.identity, mainIndex.shown);
        !checked) {
        return checked;
    }
    return fillFile(*file, text, place.shown);
}

} // namespace mkc
