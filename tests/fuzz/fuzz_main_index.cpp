// The main index decision and its new content, the line after a leading
// byte-order mark. Input: the component name,
// a NUL, then the main index's bytes.
#include "fuzz_input.hpp"
#include "generator/templates.hpp"
#include "main_index/main_index.hpp"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzzing::require;
    const auto fields = fuzzing::fieldsOf(data, size, 2);
    const std::string line = mkc::exportLine(fields[0]);
    const std::string before(fields[1]);

    const std::string head = mkc::exportLineToAdd(before, line);
    const bool changed = !head.empty();
    const std::size_t at = before.starts_with(mkc::byteOrderMark) ? mkc::byteOrderMark.size() : 0;
    const std::string content = before.substr(0, at) + head + before.substr(at);
    const bool present = before.find(line) != std::string::npos;
    require(changed != present, "the line is added exactly when it is not already there");
    if (changed) {
        require(content.size() == line.size() + 1 + before.size(), "one line and one LF are added");
        require(content.compare(at, line.size(), line) == 0 && content[at + line.size()] == '\n',
                "the line comes first, after a byte-order mark, ended by LF");
        require(content.compare(at + line.size() + 1, std::string::npos, before.substr(at)) == 0,
                "the old bytes follow the added line unchanged");
    } else {
        require(content == before, "content that has the line is left as it was");
    }
    require(content.find(line) != std::string::npos, "the line is present afterwards");

    require(mkc::exportLineToAdd(content, line).empty(), "a second application changes nothing");
    return 0;
}
