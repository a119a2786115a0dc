// Helpers shared by the test suites: scratch directories, whole-file byte
// I/O, and running a program as a child with its streams in files.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

// A fresh directory, removed with everything below it at scope end.
class ScratchDirectory {
  public:
    ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory();
    [[nodiscard]] const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::string readBytes(const fs::path& path);
void writeBytes(const fs::path& path, const std::string& bytes);

struct ChildRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct ChildOptions {
    fs::path workingDirectory;
    // Variables to set (a value) or remove (nullopt) in the child's copy of
    // this process's environment.
    std::map<std::string, std::optional<std::string>> environment;
    // Standard output goes to this path instead of a capture file when set
    // (for /dev/full and the like).
    std::optional<fs::path> standardOutput;
    // Standard output is a pipe whose reading end is already closed.
    bool standardOutputClosedPipe = false;
};

ChildRun runChild(const fs::path& program, const std::vector<std::string>& arguments,
                  const ChildOptions& options);

} // namespace testing_support
