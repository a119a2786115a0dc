// Compiled, not linked, by check_dropped_result.cmake: once with the result
// kept, which must build, and once with it dropped, which must not.
#include "error.hpp"

namespace {

mkc::Result<void> mayFail() {
    return mkc::fail("failed");
}

} // namespace

int main() {
#ifdef DROP_THE_RESULT
    mayFail();
    return 0;
#else
    return mayFail() ? 0 : 1;
#endif
}
