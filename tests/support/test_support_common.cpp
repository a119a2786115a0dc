// The parts of the test support that are the same on every platform.
#include "test_support.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

namespace {

template <typename Iterator, typename Name>
std::vector<std::string> sortedListing(const fs::path& directory, Name name) {
    std::vector<std::string> names;
    for (const auto& entry : Iterator(directory)) {
        names.push_back(name(entry.path()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::vector<std::string> entryNames(const fs::path& directory) {
    return sortedListing<fs::directory_iterator>(
        directory, [](const fs::path& entry) { return entry.filename().string(); });
}

std::vector<std::string> pathsBelow(const fs::path& directory) {
    return sortedListing<fs::recursive_directory_iterator>(
        directory,
        [&directory](const fs::path& entry) { return fs::relative(entry, directory).string(); });
}

std::vector<std::string> builtProgramCommand(const char* path) {
#ifdef MKCOMPONENT_EMULATOR
    std::vector<std::string> words{MKCOMPONENT_EMULATOR};
    words.emplace_back(path);
    return words;
#else
    return {builtProgram(path).string()};
#endif
}

ChildRun runBuiltProgram(const char* path, const std::vector<std::string>& arguments,
                         const ChildOptions& options) {
#ifdef MKCOMPONENT_EMULATOR
    std::vector<std::string> words = builtProgramCommand(path);
    const fs::path emulator = words.front();
    words.erase(words.begin());
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runChild(emulator, words, options);
#else
    return runChild(builtProgram(path), arguments, options);
#endif
}

bool builtProgramsRunEmulated() {
#ifdef MKCOMPONENT_EMULATOR
    return true;
#else
    return false;
#endif
}

} // namespace testing_support
