// Real, small file systems for fault tests: a tmpfs mounted over a
// directory for the lifetime of the object, that can be filled to an exact
// number of free pages or inodes, or made read-only; and an ext4 image for
// what a tmpfs may lack. Mounting needs root; POSIX (Linux) only.
#pragma once

#ifndef _WIN32

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

class Tmpfs {
  public:
    Tmpfs() = default;
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    // Unmounts, even after a failed test, so no mount outlives its test.
    ~Tmpfs();

    // Mounts a tmpfs of `pages` pages (and at most `inodes` inodes, counting
    // its root, when given) over `directory`. Returns why it could not, for
    // the test to report itself skipped: not root, or mounting not allowed.
    std::optional<std::string> mount(const std::filesystem::path& directory, std::size_t pages,
                                     std::optional<std::size_t> inodes = std::nullopt);
    std::optional<std::string> remountReadOnly();

    [[nodiscard]] std::size_t freePages() const;
    [[nodiscard]] std::size_t freeInodes() const;
    [[nodiscard]] std::size_t pageSize() const;

    // Writes a filler file at the mount's root until exactly `pages` pages
    // are free (which needs one free inode); throws if they cannot be.
    void leaveFreePages(std::size_t pages);
    // Creates empty filler files until exactly `inodes` inodes are free.
    void leaveFreeInodes(std::size_t inodes);

  private:
    std::filesystem::path directory_;
    bool mounted_ = false;
};

// An ext4 file system in an image file, loop-mounted over a directory for
// the lifetime of the object: for inode flags (chattr), which a tmpfs or
// overlay may not have. Root only, with mkfs.ext4 and loop devices.
class LoopExt4 {
  public:
    LoopExt4() = default;
    LoopExt4(const LoopExt4&) = delete;
    LoopExt4& operator=(const LoopExt4&) = delete;
    ~LoopExt4();

    // Makes a small ext4 in `image` and mounts it over `directory`. Returns
    // why it could not, for the test to report itself skipped.
    std::optional<std::string> mount(const std::filesystem::path& directory,
                                     const std::filesystem::path& image);

  private:
    std::filesystem::path directory_;
    bool mounted_ = false;
};

} // namespace testing_support

#endif
