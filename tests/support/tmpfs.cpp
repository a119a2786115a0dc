#include "tmpfs.hpp"

#ifndef _WIN32

#include "test_support.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

namespace testing_support {
namespace {

struct statvfs statusOf(const std::filesystem::path& directory) {
    struct statvfs status {};
    if (::statvfs(directory.c_str(), &status) != 0) {
        throw std::runtime_error("statvfs " + directory.string() + ": " + std::strerror(errno));
    }
    return status;
}

#ifdef __linux__
// Mounts made after this live in a mount namespace of this test process
// and the programs it starts, so even a test killed midway leaves no tmpfs
// mounted on the machine. Without it (unshare refused) mounts still work,
// and the destructor still unmounts.
void enterPrivateMountNamespace() {
    static const bool entered = ::unshare(CLONE_NEWNS) == 0 &&
                                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    static_cast<void>(entered);
}

bool mountTmpfs(const std::filesystem::path& directory, const std::string& options) {
    enterPrivateMountNamespace();
    return ::mount("tmpfs", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

bool remountTmpfsReadOnly(const std::filesystem::path& directory) {
    return ::mount(nullptr, directory.c_str(), nullptr,
                   MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

// Lazy, so a descriptor some failed run left open cannot keep it.
void unmountLazily(const std::filesystem::path& directory) {
    ::umount2(directory.c_str(), MNT_DETACH);
}
#else
// Elsewhere (macOS) a test that needs a tmpfs skips, with the reason.
void enterPrivateMountNamespace() {}
bool mountTmpfs(const std::filesystem::path&, const std::string&) {
    errno = ENOTSUP;
    return false;
}
bool remountTmpfsReadOnly(const std::filesystem::path&) {
    errno = ENOTSUP;
    return false;
}
void unmountLazily(const std::filesystem::path&) {}
#endif

} // namespace

Tmpfs::~Tmpfs() {
    if (mounted_) {
        unmountLazily(directory_);
    }
}

std::optional<std::string> Tmpfs::mount(const std::filesystem::path& directory, std::size_t pages,
                                        std::optional<std::size_t> inodes) {
    if (::geteuid() != 0) {
        return "mounting a tmpfs needs root";
    }
    const auto pageBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::string options = "mode=0755,size=" + std::to_string(pages * pageBytes);
    if (inodes) {
        options += ",nr_inodes=" + std::to_string(*inodes);
    }
    if (!mountTmpfs(directory, options)) {
        return std::string("mount -t tmpfs ") + directory.string() + ": " + std::strerror(errno);
    }
    directory_ = directory;
    mounted_ = true;
    return std::nullopt;
}

LoopExt4::~LoopExt4() {
    if (mounted_) {
        // Lazy, as above; mount's loop device is set to free itself then.
        unmountLazily(directory_);
    }
}

std::optional<std::string> LoopExt4::mount(const std::filesystem::path& directory,
                                           const std::filesystem::path& image) {
    if (::geteuid() != 0) {
        return "mounting an ext4 image needs root";
    }
    enterPrivateMountNamespace();
    std::filesystem::resize_file(image, std::uintmax_t{16} << 20U);
    ChildOptions options;
    options.environment["PATH"] = "/usr/sbin:/sbin:/usr/bin:/bin";
    const ChildRun made =
        runChild("/bin/sh", {"-c", "mkfs.ext4 -q -F \"$0\"", image.string()}, options);
    if (made.exitCode != 0) {
        return "mkfs.ext4 " + image.string() + ": " + made.err + made.out;
    }
    const ChildRun mounted = runChild(
        "/bin/sh", {"-c", "mount -o loop \"$0\" \"$1\"", image.string(), directory.string()},
        options);
    if (mounted.exitCode != 0) {
        return "mount -o loop " + image.string() + ": " + mounted.err + mounted.out;
    }
    directory_ = directory;
    mounted_ = true;
    return std::nullopt;
}

std::optional<std::string> Tmpfs::remountReadOnly() {
    if (!remountTmpfsReadOnly(directory_)) {
        return std::string("mount -o remount,ro ") + directory_.string() + ": " +
               std::strerror(errno);
    }
    return std::nullopt;
}

std::size_t Tmpfs::freePages() const {
    return statusOf(directory_).f_bavail;
}

std::size_t Tmpfs::freeInodes() const {
    return statusOf(directory_).f_favail;
}

std::size_t Tmpfs::pageSize() const {
    return statusOf(directory_).f_frsize;
}

void Tmpfs::leaveFreePages(std::size_t pages) {
    const std::filesystem::path filler = directory_ / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + filler.string());
    }
    const std::vector<char> page(pageSize(), 'f');
    while (freePages() > pages &&
           ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
    }
    ::close(fd);
    if (freePages() != pages) {
        throw std::runtime_error("cannot leave exactly " + std::to_string(pages) + " free pages; " +
                                 std::to_string(freePages()) + " are free");
    }
}

void Tmpfs::leaveFreeInodes(std::size_t inodes) {
    for (int next = 0; freeInodes() > inodes; ++next) {
        const std::filesystem::path filler = directory_ / ("inode-filler-" + std::to_string(next));
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            break;
        }
        ::close(fd);
    }
    if (freeInodes() != inodes) {
        throw std::runtime_error("cannot leave exactly " + std::to_string(inodes) +
                                 " free inodes; " + std::to_string(freeInodes()) + " are free");
    }
}

} // namespace testing_support

#endif
