// The main index's update as a run makes it, and its new content, the line
// after a leading byte-order mark. Input: the component name, a NUL, then
// the main index's bytes, written to a file in a directory of its own.
#include "fuzz_input.hpp"
#include "generator/templates.hpp"
#include "main_index/main_index.hpp"
#include "platform/fs/fs.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <string>

namespace {

// Made once for the whole fuzzing run.
const std::string& scratchDirectory() {
    static const std::string directory = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz_main_index.XXXXXX");
        fuzzing::require(::mkdtemp(pattern.data()) != nullptr, "a scratch directory is made");
        return pattern;
    }();
    return directory;
}

void writeIndex(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readIndex(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The index after the run's update with `line`.
std::string updatedWith(const std::string& line) {
    const std::string& directory = scratchDirectory();
    auto target = mkc::openTypedDirectory(directory, "open", directory);
    fuzzing::require(target.has_value(), "the scratch directory opens");
    const mkc::Result<mkc::Place> mainIndex = mkc::mainIndexPlace(*target, "index.ts");
    fuzzing::require(mkc::updateMainIndex(mainIndex, line).has_value(), "the update succeeds");
    return readIndex(directory + "/index.ts");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzzing::require;
    const auto fields = fuzzing::fieldsOf(data, size, 2);
    const std::string line = mkc::exportLine(fields[0]);
    const std::string before(fields[1]);
    writeIndex(scratchDirectory() + "/index.ts", before);

    const std::string content = updatedWith(line);
    const bool changed = content != before;
    const std::size_t at = before.starts_with(mkc::byteOrderMark) ? mkc::byteOrderMark.size() : 0;
    const bool present = before.find(line) != std::string::npos;
    require(changed != present, "the line is added exactly when it is not already there");
    if (changed) {
        require(content.size() == line.size() + 1 + before.size(), "one line and one LF are added");
        require(content.compare(0, at, before, 0, at) == 0, "a byte-order mark stays first");
        require(content.compare(at, line.size(), line) == 0 && content[at + line.size()] == '\n',
                "the line comes first, after a byte-order mark, ended by LF");
        require(content.compare(at + line.size() + 1, std::string::npos, before.substr(at)) == 0,
                "the old bytes follow the added line unchanged");
    }
    require(content.find(line) != std::string::npos, "the line is present afterwards");

    require(updatedWith(line) == content, "a second application changes nothing");
    return 0;
}
