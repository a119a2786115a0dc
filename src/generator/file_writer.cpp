#include "generator/file_writer.hpp"

#include "platform/fs/fs.hpp"

namespace mkc {

// The texts are a few hundred bytes, far below any output buffer, so the
// whole text goes to the file in one write; errors carry the path as formed.
Result<void> writeToFile(std::string_view path, std::string_view text) {
    return writeWholeFile(path, text);
}

} // namespace mkc
