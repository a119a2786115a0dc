#include "platform/fs/names/path_parts.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace mkc {
namespace {

// The levels of a component name, and the parts of a path below its root.
TEST(PathParts, LeavesOutEmptyAndDotParts) {
    EXPECT_EQ(pathParts("card"), std::vector<std::string_view>{"card"});
    EXPECT_EQ(pathParts("./ui//card/"), (std::vector<std::string_view>{"ui", "card"}));
    EXPECT_EQ(pathParts("ui/../card"), (std::vector<std::string_view>{"ui", "..", "card"}));
    EXPECT_EQ(pathParts("./"), std::vector<std::string_view>{});
}

} // namespace
} // namespace mkc
