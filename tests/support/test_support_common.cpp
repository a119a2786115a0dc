// The parts of the test support that are the same on every platform.
#include "test_support.hpp"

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

ChildRun runBuiltProgram(const char* path, const std::vector<std::string>& arguments,
                         const ChildOptions& options) {
#ifdef MKCOMPONENT_EMULATOR
    const std::vector<std::string> emulator{MKCOMPONENT_EMULATOR};
    std::vector<std::string> emulatorArguments(emulator.begin() + 1, emulator.end());
    emulatorArguments.emplace_back(path);
    emulatorArguments.insert(emulatorArguments.end(), arguments.begin(), arguments.end());
    return runChild(emulator.front(), emulatorArguments, options);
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
