// The few primitives each OS supplies to prependToFile's pieces
// (native_file_posix.cpp, native_file_windows.cpp), with the same
// signatures on both. Which of them are used, in what order, and what a
// failure leads to is decided in locked_file.cpp, temporary_file.cpp and
// prepend_file.cpp. Every error names its operation and `shownPath`, the
// path as the caller formed it.
#pragma once

#include "error.hpp"
#include "platform/byte_io.hpp"
#include "platform/native_types.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace mkc {

class LockedFile;

// The most of a file's content held in memory at once, while it is
// searched, copied or moved, whatever the file's size. 1 MiB, as dd's
// bs=1M: a GiB then takes 1,024 reads and writes rather than 4,096, which
// on a disk is several per cent of a large run, for 768 KiB more memory.
inline constexpr std::size_t streamChunk = std::size_t{1024} * 1024;

// The system's own text for an error code.
std::string reasonFor(SystemError error);

// "<operation> <shownPath>: <the system's reason>", the error keeping its
// code, so that the caller can decide on it.
inline std::unexpected<Error> failWithSystemError(std::string_view operation,
                                                  std::string_view shownPath, SystemError error) {
    return failAt(operation, shownPath, reasonFor(error),
                  std::error_code(static_cast<int>(error), std::system_category()));
}

// The system's code that `error` keeps: none (0) for one of no system call.
inline SystemError systemErrorOf(const Error& error) {
    return static_cast<SystemError>(error.code.value());
}

// Every byte of `head`, then of `content`, from `offset` on, continuing
// short writes, in one call where the system has one; fails with
// "write <shownPath>: <reason>", keeping the code for a caller that tells a
// full disk apart.
Result<void> writeAllAt(NativeHandle file, std::uint64_t offset, std::string_view head,
                        std::string_view content, std::string_view shownPath);

// Every byte of `bytes` from `offset` on.
inline Result<void> writeAt(NativeHandle file, std::uint64_t offset, std::string_view bytes,
                            std::string_view shownPath) {
    return writeAllAt(file, offset, bytes, {}, shownPath);
}

// The copy's last step before its rename: syncToDisk, then, for a copy
// that has a `name`, the close that is part of the write where the rename
// does not need the copy open (POSIX). An unnamed copy stays open until it
// is given its name; so does every copy on Windows, where the rename goes
// through the open copy and its close would remove it. Fails with
// "write <shownPath>: <reason>".
Result<void> finishCopy(NativeFile& copy, const NativePath& name, std::string_view shownPath);

// Makes the file `newSize` bytes long with the space of all of it
// allocated, holes included, without touching its first `oldSize` bytes, so
// that a full disk fails here rather than half-way through a write. On
// failure it keeps its old size.
Result<void> reserveSize(NativeHandle file, std::uint64_t oldSize, std::uint64_t newSize,
                         std::string_view shownPath);

// What a write of a file's content takes from it and the file must keep:
// on POSIX the set-user-ID and set-group-ID bits, which the kernel clears
// for a writer without CAP_FSETID, and the file capability, which every
// write removes; nothing on Windows. Taken before the write, given back
// after it.
class ClearedByWrite {
  public:
    // Fails, before anything is written, where what the write would clear
    // could not be given back: the set-ID bits of a file this run may not
    // chmod (someone else's, or set-group-ID for a group it is not in), a
    // capability it may not set.
    static Result<ClearedByWrite> of(NativeHandle file, const NativeFileStatus& status,
                                     std::string_view shownPath);
    [[nodiscard]] Result<void> giveBack(NativeHandle file, std::string_view shownPath) const;

  private:
    std::uint32_t setIdBits_ = 0;
    std::uint32_t mode_ = 0;
    std::optional<std::string> capability_;
};

// Asks the system to start writing [offset, offset + length) of the file
// to its disk now, without waiting, so that the disk works while the rest
// is written and the sync that follows finds little left to do (Linux's
// sync_file_range; nothing elsewhere). Only a hint: a failure is the sync's
// to report.
void startWriteback(NativeHandle file, std::uint64_t offset, std::uint64_t length);

// Until the bytes written are on the disk: a rename or a success reported
// before then could leave an empty or torn file after a power cut.
Result<void> syncToDisk(NativeHandle file, std::string_view shownPath);

// After a rename in the directory of `original`, until the directory's new
// entry is on the disk as well: without it, a power cut could bring back
// the old name's file though the run reported success. Nothing on Windows,
// where NTFS journals the rename itself.
Result<void> syncDirectoryOf(const LockedFile& original);

// Removes what a run that was killed in the moment between naming its
// copy and renaming it left beside `original`: regular files with the
// copies' own name pattern, by name in the directory held open. Called
// with the lock held, when no other live run can own one. Nothing where
// copies never have a name (Windows: they go with their handle).
void removeLeftCopies(const LockedFile& original);

// The close of a file we wrote is part of the write: on some file systems
// (NFS, quotas) it is where a lost write is first reported.
Result<void> closeAfterWrite(NativeFile& file, std::string_view shownPath);

// Up to `bytes.size()` bytes from `offset` on: how many were read, 0 at the
// end of the file.
Result<std::size_t> readAt(NativeHandle file, std::uint64_t offset, std::span<char> bytes,
                           std::string_view shownPath);

// Whether the original's directory lets a file be made in it but never
// renamed or removed again (an append-only directory): a temporary file
// there would be left behind whatever happens.
bool directoryKeepsEveryName(const LockedFile& original);

// A new file for the copy, made for this run alone in the original's
// directory. Where the system can make one without a name until it
// replaces the original, `name` stays empty and nothing is left of it after
// any end of the run; otherwise it gets a fresh name, which goes to `name`.
// Fails with "open <the copy's name>: <reason>".
Result<NativeFile> createCopyBeside(const LockedFile& original, NativePath& name);

// The copy's name for a message, in the original's directory.
std::string shownCopyName(const LockedFile& original, const NativePath& name);

// Gives the copy the original's name, replacing it, also when `to` exists;
// an unnamed copy is given a fresh `name` first, which stays when only the
// rename fails. Fails with "rename <the original's path>: <reason>".
Result<void> renameCopyOver(NativeHandle copy, NativePath& name, const LockedFile& original);

// Closes the named copy, if still open, and removes it; one that its close
// removed already (Windows: marked for removal on close) counts as
// removed. Fails with "remove <the copy's name>: <reason>".
Result<void> removeCopy(NativeFile& copy, const LockedFile& original, const NativePath& name);

// The steps of a replacement whose failure an in-place write may still
// get past, since it needs neither a new file nor a rename.
enum class ReplacementStep { createTemporary, writeTemporary, rename };

// Whether `error`, failing `step`, leaves the in-place write to try: this
// system's codes for the cases prepend_file.cpp lists.
bool inPlaceWriteMayStillWork(ReplacementStep step, SystemError error);

} // namespace mkc
