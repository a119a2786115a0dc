#include "platform/fs/replace/native_file.hpp"
#include "platform/fs/replace/posix_storage.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/uio.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#include <unistd.h>

namespace mkc {

SystemError lastSystemError() {
    return errno;
}

std::string reasonFor(SystemError error) {
    return errnoReason(error);
}

Result<void> writeBothAt(int file, std::uint64_t offset, std::string_view head,
                         std::string_view content, std::string_view shownPath) {
    std::array<iovec, 2> parts{iovec{const_cast<char*>(head.data()), head.size()},
                               iovec{const_cast<char*>(content.data()), content.size()}};
    std::size_t first = 0;
    auto skipWritten = [&](std::size_t written) {
        while (first < parts.size() && written >= parts[first].iov_len) {
            written -= parts[first].iov_len;
            ++first;
        }
        if (first < parts.size()) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + written;
            parts[first].iov_len -= written;
        }
    };
    skipWritten(0);
    auto at = static_cast<off_t>(offset);
    while (first < parts.size()) {
        const ssize_t written =
            ::pwritev(file, &parts[first], static_cast<int>(parts.size() - first), at);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failAt("write", shownPath, errnoReason(errno));
        }
        if (written == 0) {
            return fail("short write");
        }
        at += written;
        skipWritten(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> reserveSize(int file, std::uint64_t oldSize, std::uint64_t newSize,
                         std::string_view shownPath) {
    if (const int error =
            reserveAhead(file, static_cast<off_t>(oldSize), static_cast<off_t>(newSize));
        error != EOPNOTSUPP) {
        return error == 0 ? Result<void>{} : failAt("write", shownPath, errnoReason(error));
    }
    // Where the file system cannot allocate ahead, zeros past the old end do
    // the same; posix_fallocate's own fallback could write into the old
    // bytes' blocks.
    const std::string zeros(static_cast<std::size_t>(newSize - oldSize), '\0');
    if (auto written = writeBothAt(file, oldSize, zeros, {}, shownPath); !written) {
        static_cast<void>(::ftruncate(file, static_cast<off_t>(oldSize)));
        return written;
    }
    return {};
}

Result<void> syncToDisk(int file, std::string_view shownPath) {
    if (const int error = syncToStorage(file); error != 0) {
        return failAt("write", shownPath, errnoReason(error));
    }
    return {};
}

Result<void> closeAfterWrite(FileDescriptor& file, std::string_view shownPath) {
    if (file.close() != 0 && errno != EINTR) {
        return failAt("close", shownPath, errnoReason(errno));
    }
    return {};
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string shownFormOf(const std::string& path) {
    return path;
}

// The system's path to it may run through the directory held open
// (/proc/self/fd); the message shows it beside the path as formed.
std::string shownBeside(std::string_view shown, const std::string& path) {
    const std::size_t slash = shown.rfind('/');
    const std::string leaf = path.substr(path.rfind('/') + 1);
    return slash == std::string_view::npos ? leaf : std::string(shown.substr(0, slash + 1)) + leaf;
}

// chattr +a on the directory: names can be added but not taken away.
bool directoryKeepsEveryName(const std::string& beside) {
#ifdef __linux__
    const FileDescriptor directory(
        ::open(directoryOf(beside).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    return directory.valid() && ::ioctl(directory.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
           (static_cast<unsigned>(flags) & FS_APPEND_FL) != 0;
#else
    static_cast<void>(beside);
    return false;
#endif
}

// On failure `path` keeps the pattern, which is what a message can show.
FileDescriptor createFileBeside(int /*directory*/, const std::string& beside, std::string& path) {
    path = directoryOf(beside) + "/.mkcomponent-XXXXXX";
    std::string name = path;
    FileDescriptor file(::mkostemp(name.data(), O_CLOEXEC));
    if (file.valid()) {
        path = std::move(name);
    }
    return file;
}

Result<void> finishCopy(FileDescriptor& copy, std::string_view shownPath) {
    return closeAfterWrite(copy, shownPath);
}

bool renameOver(FileDescriptor& /*copy*/, int /*directory*/, const std::string& from,
                const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool removeCopy(FileDescriptor& copy, const std::string& path) {
    copy.reset();
    return ::unlink(path.c_str()) == 0;
}

bool inPlaceWriteMayStillWork(ReplacementStep step, int error) {
    switch (step) {
    case ReplacementStep::createTemporary:
        // A directory the user may not write to, while the file is theirs
        // to write; or no space, inode or quota left for a second file,
        // while the file itself may still have room.
        return error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT;
    case ReplacementStep::rename:
        // A bind-mounted file, say, or one on another device; or a sticky
        // or append-only directory that will not let the name be replaced.
        return error == EBUSY || error == EXDEV || error == EPERM;
    }
    return false;
}

} // namespace mkc
