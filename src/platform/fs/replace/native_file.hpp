// The few primitives each OS supplies to prependToFile's pieces
// (native_file_posix.cpp, native_file_windows.cpp), with the same
// signatures on both. Which of them are used, in what order, and what a
// failure leads to is decided in locked_file.cpp, temporary_file.cpp and
// prepend_file.cpp. Every error names its operation and `shownPath`, the
// path as the caller formed it.
#pragma once

#include "error.hpp"
#include "platform/byte_io.hpp"
#include "platform/fs/native_types.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace mkc {

// What the last failed call left: errno, or GetLastError().
SystemError lastSystemError();
// The system's own text for it.
std::string reasonFor(SystemError error);

// Every byte of both, from `offset` on, continuing short writes.
Result<void> writeBothAt(NativeHandle file, std::uint64_t offset, std::string_view head,
                         std::string_view content, std::string_view shownPath);

// Makes the file `newSize` bytes long with its space allocated, without
// touching its first `oldSize` bytes, so that a full disk fails here rather
// than half-way through a write. On failure it keeps its old size.
Result<void> reserveSize(NativeHandle file, std::uint64_t oldSize, std::uint64_t newSize,
                         std::string_view shownPath);

// Until the bytes written are on the disk: a rename or a success reported
// before then could leave an empty or torn file after a power cut.
Result<void> syncToDisk(NativeHandle file, std::string_view shownPath);

// The close of a file we wrote is part of the write: on some file systems
// (NFS, quotas) it is where a lost write is first reported.
Result<void> closeAfterWrite(NativeFile& file, std::string_view shownPath);

// The directory a path names its file in ("." for a bare name).
NativePath directoryOf(const NativePath& path);
// The path as a message shows it (UTF-8).
std::string shownFormOf(const NativePath& path);
// A file made beside the one shown as `shown`, as a message shows it.
std::string shownBeside(std::string_view shown, const NativePath& path);

// Whether the directory of `beside` lets a file be made in it but never
// renamed or removed again (an append-only directory): a temporary file
// there would be left behind whatever happens.
bool directoryKeepsEveryName(const NativePath& beside);

// A new file, made for this run alone, in the directory of `beside`
// (`directory`, where the system creates relative to a held directory); its
// name goes to `path`. Where the system can, it vanishes when closed or
// when the process ends, however that ends, until renameOver gives it the
// original's name. Invalid on failure, with the reason in lastSystemError().
NativeFile createFileBeside(NativeHandle directory, const NativePath& beside, NativePath& path);

// The copy's last step before its rename: closed where the close can still
// report a lost write; kept open where the rename goes through it.
Result<void> finishCopy(NativeFile& copy, std::string_view shownPath);

// Renames the copy, made by createFileBeside at `from`, over `to` (in
// `directory`), also when `to` exists. False on failure, with the reason in
// lastSystemError().
bool renameOver(NativeFile& copy, NativeHandle directory, const NativePath& from,
                const NativePath& to);

// Removes the copy at `path`, closing it. False on failure, with the reason
// in lastSystemError().
bool removeCopy(NativeFile& copy, const NativePath& path);

// The steps of a replacement whose failure an in-place write may still
// get past, since it needs neither a new file nor a rename.
enum class ReplacementStep { createTemporary, rename };

// Whether `error`, failing `step`, leaves the in-place write to try.
bool inPlaceWriteMayStillWork(ReplacementStep step, SystemError error);

} // namespace mkc
