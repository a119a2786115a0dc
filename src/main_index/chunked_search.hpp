// Finding one byte string in content that arrives in chunks, in order, so
// that a file of any size is searched in a buffer of a fixed size.
#pragma once

#include <string>
#include <string_view>

namespace mkc {

// Between two chunks it keeps only what a match that straddles them needs:
// the last bytes seen, one fewer than the text has.
class ChunkedSearch {
  public:
    explicit ChunkedSearch(std::string_view text);
    ChunkedSearch(const ChunkedSearch&) = delete;
    ChunkedSearch& operator=(const ChunkedSearch&) = delete;
    ChunkedSearch(ChunkedSearch&&) = delete;
    ChunkedSearch& operator=(ChunkedSearch&&) = delete;
    ~ChunkedSearch() = default;

    // Takes the next chunk (an empty one changes nothing); true once the
    // text was found anywhere in what was taken so far.
    bool take(std::string_view chunk);
    [[nodiscard]] bool found() const { return found_; }

  private:
    [[nodiscard]] bool foundAcrossBoundary(std::string_view chunk);
    void keepTail(std::string_view chunk);

    std::string text_;
    std::string tail_;   // the last bytes taken, at most text_.size() - 1
    std::string window_; // tail_ and the chunk's head, reused between chunks
    bool found_;
};

} // namespace mkc
