#include "generator/file_writer.hpp"

#include "platform/fs/fs.hpp"

namespace mkc {

// The texts are a few hundred bytes: the whole text goes to the file in one
// write, with no buffer of ours in between; errors carry the path as formed.
Result<void> writeToFile(std::string_view path, std::string_view text,
                         std::string_view targetDirectory) {
    return writeWholeFile(path, text, targetDirectory);
}

} // namespace mkc
