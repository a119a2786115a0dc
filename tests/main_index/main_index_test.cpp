#include "main_index/main_index.hpp"

#include <gtest/gtest.h>

namespace mkc {
namespace {

constexpr std::string_view cardExport = "export * from './card'";

TEST(ExportLineToAdd, IsNothingForContentThatAlreadyHasTheLine) {
    const std::string_view present[] = {
        "export * from './card'",
        "export * from './card'\n",
        "export * from './button'\nexport * from './card'\n",
        "// export * from './card'\n",
        "export * from './card';\n",
        "xexport * from './card'x",
    };
    for (std::string_view content : present) {
        EXPECT_EQ(exportLineToAdd(content, cardExport), "") << content;
    }
}

TEST(ExportLineToAdd, IsTheLineAndOneLfOtherwise) {
    struct Case {
        std::string_view exportLine;
        std::string_view before;
    };
    const Case cases[] = {
        {cardExport, ""},
        {cardExport, "export * from \"./card\"\n"},  // other quotes
        {cardExport, "export * from './ui/card'\n"}, // other path
        {cardExport, "export * from './Card'\n"},    // other case
        {"export * from './butt'", "export * from './button'\n"},
        {"export * from './button'", "export * from './butt'\n"},
        {cardExport, "export * from './a'\r\nexport * from './b'\r\n"},
        {cardExport, "\xef\xbb\xbf"
                     "export * from './a'\n"},
        {cardExport, std::string_view("a\0b", 3)},
    };
    for (const Case& c : cases) {
        const std::string head = exportLineToAdd(c.before, c.exportLine);
        EXPECT_EQ(head, std::string(c.exportLine) + "\n") << c.before;
        EXPECT_EQ(exportLineToAdd(head + std::string(c.before), c.exportLine), "")
            << "a second add changes nothing";
    }
}

} // namespace
} // namespace mkc
