#include "main_index/chunked_search.hpp"

namespace mkc {

ChunkedSearch::ChunkedSearch(std::string_view text)
    : text_(text), searcher_(text_.begin(), text_.end()), found_(text.empty()) {
    tail_.reserve(text_.size());
    window_.reserve(2 * text_.size());
}

bool ChunkedSearch::take(std::string_view chunk) {
    if (found_ || chunk.empty()) {
        return found_;
    }
    found_ = foundAcrossBoundary(chunk) ||
             std::search(chunk.begin(), chunk.end(), searcher_) != chunk.end();
    keepTail(chunk);
    return found_;
}

// A match that begins in the tail ends in the chunk's first text_.size() - 1
// bytes, so the window of the two is all that needs a look.
bool ChunkedSearch::foundAcrossBoundary(std::string_view chunk) {
    if (tail_.empty()) {
        return false;
    }
    window_.assign(tail_);
    window_.append(chunk.substr(0, text_.size() - 1));
    return std::search(window_.cbegin(), window_.cend(), searcher_) != window_.cend();
}

void ChunkedSearch::keepTail(std::string_view chunk) {
    const std::size_t kept = text_.size() - 1;
    if (chunk.size() >= kept) {
        tail_.assign(chunk.substr(chunk.size() - kept));
        return;
    }
    tail_.append(chunk);
    tail_.erase(0, tail_.size() > kept ? tail_.size() - kept : 0);
}

} // namespace mkc
