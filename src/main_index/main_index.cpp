/*
 * Adds a component's export line to the main index through prependToFile, which gets the new head,
 * a search fed chunk by chunk, and hooks for console and signals. mainIndexPlace runs first; its
 * result, error included, is passed to updateMainIndex.
 */
#include "main_index/main_index.hpp"

#include "index_file.hpp"
#include "main_index/chunked_search.hpp"
#include "platform/console/console.hpp"
#include "platform/fs/fs.hpp"
#include "platform/signals/signals.hpp"

#include <optional>
#include <string>

namespace mkc {
namespace {

// The run's side of the index's replacement: the lock-wait line on the
// console, and the signal room's hold and guard.
class RunHooks final : public ReplacementHooks {
  public:
    void noticeLongWait(std::string_view shownPath) const override {
        printLine("Waiting for another process to release the lock on " + std::string(shownPath));
    }
    void holdInterruptions() const override {
        // Holds nest: two calls take depth_ from 0 to 2 with one emplace, and only the release
        // that returns it to 0 resets held_.
        if (depth_++ == 0) {
            held_.emplace();
        }
    }
    void releaseInterruptions() const override {
        if (--depth_ == 0) {
            held_.reset();
        }
    }
    void guardCopy([[maybe_unused]] NativeHandle directory, const NativePath& name) const override {
#ifdef _WIN32
        guardTemporaryFile(name.c_str());
#else
        guardTemporaryFile(directory, name.c_str());
#endif
    }
    void unguardCopy() const override {
        unguardTemporaryFile();
    }

  private:
    mutable int depth_ = 0;
    mutable std::optional<InterruptionsHeld> held_;
};

} // namespace

Result<Place> mainIndexPlace(const NativeDirectory& target, std::string_view shown) {
    return placeBelow(target, indexFileName, LastLink::followed, "open", shown);
}

Result<void> updateMainIndex(const Result<Place>& mainIndex, std::string_view exportLine) {
    if (!mainIndex) {
        return std::unexpected(mainIndex.error());
    }
    std::string head;
    head.reserve(exportLine.size() + 1);
    head.append(exportLine).push_back('\n');
    // The search text leaves out the LF that `head` has, so a last line without a line end still
    // matches.
    ChunkedSearch search(exportLine);
    const RunHooks hooks;
    // `search` is captured by reference because it carries its tail from one chunk to the next.
    return prependToFile(
        *mainIndex, head, [&search](std::string_view chunk) { return search.take(chunk); },
        byteOrderMark, hooks);
}

} // namespace mkc
