#include "platform/console/console.hpp"

#include <string>

namespace mkc {

void printLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text).push_back('\n');
    writeOutput(line);
}

} // namespace mkc
