#include "platform/fs/names/name_limit.hpp"
#include "platform/windows_text.hpp"

namespace mkc {

// NTFS, ReFS, exFAT and FAT's long names all stop at 255 UTF-16 units, and
// the system gives no per-directory figure to ask for.
std::optional<NameLength> nameLengthOver(const NativeDirectory& /*directory*/,
                                         std::string_view name) {
    constexpr std::size_t limit = 255;
    const std::size_t length = toUtf16(name).size();
    if (length <= limit) {
        return std::nullopt;
    }
    return NameLength{length, limit, "UTF-16 units"};
}

} // namespace mkc
