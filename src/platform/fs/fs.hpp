// The file-system operations a run needs, each acting at a Place that the
// walk yielded (place/place.hpp) and reporting failures as
// "<operation> <path>: <the system's reason>" with the path as formed.
#pragma once

#include "error.hpp"
#include "platform/fs/identity/file_identity.hpp"
#include "platform/fs/place/place.hpp"
#include "platform/native_types.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace mkc {

enum class PathState {
    present, // the status query succeeded, whatever the path is
    missing, // the system says the path (or a parent) does not exist
    unknown, // the query failed for another reason
};

PathState queryPath(std::string_view path);

// Makes the directory at `place`, one level, mode 0755 before the umask.
// An entry that is there already (a parallel run making the same
// component) is left for the walk into it to judge.
Result<void> makeDirectoryAt(const Place& place);

// A file open to be given its whole content, with what its open showed.
struct FileToFill {
    NativeFile file;
    FileIdentity identity;
    bool empty = true;
    bool otherLinks = false; // the file has names besides this one
};

// The file at `place`, created (mode 0666 before the umask) or opened,
// nothing written yet: a regular file, or refused with "open <shown>: Not a
// regular file" (a FIFO, a device), never blocking on the open. A file with
// other links is not opened for writing: its name is removed and a new file
// made in its place, so that the content behind the other names stays.
Result<FileToFill> openFileToFill(const Place& place);

// Makes `bytes` the whole content of a file openFileToFill gave, and closes it.
Result<void> fillFile(FileToFill& file, std::string_view bytes, std::string_view shown);

// Sees a file's content chunk by chunk, in order, and says true as soon as
// it knows that the head is in it already (reading then stops there).
using ContentScan = std::function<bool(std::string_view chunk)>;

// What a replacement asks of its caller, which owns the run's output and
// its signals: the file layer neither prints nor knows of signals.
class ReplacementHooks {
  public:
    // A wait for another run's lock on the file has lasted a second. Told
    // once per wait; on POSIX from a thread of the wait's own, while the
    // main thread is blocked in the wait.
    virtual void noticeLongWait(std::string_view shownPath) const = 0;
    // From one to the next, an ending signal waits (calls nest).
    virtual void holdInterruptions() const = 0;
    virtual void releaseInterruptions() const = 0;
    // Until unguardCopy, an ending signal removes the named copy before the
    // run ends: `name` is an entry of `directory` (POSIX) or a full path
    // (Windows, where `directory` is not needed), and stays in place until
    // then. Only while interruptions are held.
    virtual void guardCopy(NativeHandle directory, const NativePath& name) const = 0;
    virtual void unguardCopy() const = 0;

  protected:
    ReplacementHooks() = default;
    ReplacementHooks(const ReplacementHooks&) = default;
    ReplacementHooks& operator=(const ReplacementHooks&) = default;
    ~ReplacementHooks() = default;
};

// Holds the run's interruptions for as long as it lives.
class InterruptionsHeldBy {
  public:
    explicit InterruptionsHeldBy(const ReplacementHooks& hooks) : hooks_(hooks) {
        hooks_.holdInterruptions();
    }
    InterruptionsHeldBy(const InterruptionsHeldBy&) = delete;
    InterruptionsHeldBy& operator=(const InterruptionsHeldBy&) = delete;
    InterruptionsHeldBy(InterruptionsHeldBy&&) = delete;
    InterruptionsHeldBy& operator=(InterruptionsHeldBy&&) = delete;
    ~InterruptionsHeldBy() { hooks_.releaseInterruptions(); }

  private:
    const ReplacementHooks& hooks_;
};

// Puts `head` in front of the content of the existing regular file at
// `place`, unless `alreadyThere` finds it in that content. Runs that do
// this to one file at the same time take turns, each seeing what the one
// before it wrote. Anything but a regular file is refused before a byte is
// read. The file is replaced through a copy beside it where a rename keeps
// everything the file has (links, owner, attributes), and is otherwise
// rewritten in place after its new size was reserved. Memory stays bounded
// whatever the file's size. On failure the file keeps its content and no
// temporary file is left, also when the run is interrupted. Where the
// content starts with `keptFirst` (a byte-order mark, which is only one at
// the very start), the head goes right after it instead. `hooks` hear of
// a long wait for the lock, and hold interruptions and guard the copy.
Result<void> prependToFile(const Place& place, std::string_view head,
                           const ContentScan& alreadyThere, std::string_view keptFirst,
                           const ReplacementHooks& hooks);

} // namespace mkc
