// Finding one byte string in content that arrives in chunks, in order, so
// that a file of any size is searched in a buffer of a fixed size.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mkc {

// The vector search a chunk goes through: the processor's baseline
// vectors, or AVX2's twice as wide on an x86-64 machine that has them.
enum class SearchPath { baseline, avx2 };

// The paths this machine can take, the baseline first; the search takes
// the last.
std::vector<SearchPath> searchPathsHere();

// Whether `text` (not empty) is in `bytes`: the widest path here.
bool containsText(std::string_view bytes, std::string_view text);
// The same on a given one of searchPathsHere(), which must all agree.
bool containsTextOn(SearchPath path, std::string_view bytes, std::string_view text);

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
