/*
 * Pins the texts generated for a component. The raw templates are checked for size and last byte,
 * then filled for a sample card and compared with the expected texts from card_texts.hpp. Further
 * tests cover how a name becomes a module path, how placeholders change the length, and how
 * fillTemplate treats percent signs and a wrong number of values.
 */
#include "card_texts.hpp"
#include "generator/component_name.hpp"
#include "generator/templates.hpp"

#include <gtest/gtest.h>

namespace mkc {
namespace {

// The sizes 181, 20 and 291 are used again as the base of the sums in
// MatchThePlaceholderArithmetic, so an edited template needs both places changed.
TEST(Templates, HaveTheirFixedLengthsAndLineEnds) {
    EXPECT_EQ(componentSourceTemplate.size(), 181U);
    EXPECT_EQ(styleModuleText.size(), 34U);
    EXPECT_EQ(componentIndexTemplate.size(), 20U);
    EXPECT_EQ(storyTemplate.size(), 291U);
    EXPECT_EQ(componentSourceTemplate.back(), '\n');
    EXPECT_EQ(storyTemplate.back(), '\n');
    EXPECT_EQ(styleModuleText.back(), '}');
    EXPECT_EQ(componentIndexTemplate.back(), '\'');
    for (std::string_view text :
         {componentSourceTemplate, styleModuleText, componentIndexTemplate, storyTemplate}) {
        EXPECT_EQ(text.find_first_of("\r\t"), std::string_view::npos);
    }
}

TEST(Templates, FillTheCardComponent) {
    EXPECT_EQ(componentSourceText("card", "Card"), testing_support::cardSource);
    EXPECT_EQ(exportLine("card"), testing_support::cardIndex);
    EXPECT_EQ(storyText("Card"), testing_support::cardStory);
}

// The component's own paths in its texts are the name's module path, so
// that the component index and the main index name one directory alike.
TEST(Templates, NameTheComponentByItsModulePath) {
    EXPECT_EQ(exportLine("./box"), "export * from './box'");
    // A doubled slash collapses and a trailing one is dropped, while a leading "./" is not
    // repeated.
    EXPECT_EQ(exportLine("ui//card/"), "export * from './ui/card'");
    EXPECT_NE(componentSourceText("./box", "./box").find("import s from './box.module.scss'\n"),
              std::string::npos);
#ifdef _WIN32
    EXPECT_EQ(exportLine("ui\\card"), "export * from './ui/card'");
    EXPECT_EQ(exportLine(".\\box"), "export * from './box'");
#endif
}

struct FillCase {
    std::string_view name;
};

class FilledLengths : public ::testing::TestWithParam<FillCase> {};

// Each template grows by what its placeholders take in, minus two bytes a
// placeholder; a value is inserted once, verbatim, never filled again.
TEST_P(FilledLengths, MatchThePlaceholderArithmetic) {
    const std::string_view name = GetParam().name;
    const std::string display = capitalizeFirstLetter(name);
    const std::string source = componentSourceText(name, display);
    // Five placeholders of two bytes go, one taking the name and four the display name: "card"
    // gives 181 + 4 + 16 - 10 = 191.
    EXPECT_EQ(source.size(), 181 + name.size() + 4 * display.size() - 10);
    EXPECT_EQ(exportLine(name).size(), 20 + name.size() - 2);
    EXPECT_EQ(storyText(display).size(), 291 + 4 * display.size() - 8);
}

// Names holding "%s" would change the sums if they were filled again; the last name has three
// characters but five bytes, and bytes are what counts.
INSTANTIATE_TEST_SUITE_P(Names, FilledLengths,
                         ::testing::Values(FillCase{"card"}, FillCase{"x"}, FillCase{"a%sb"},
                                           FillCase{"%s%s%s"}, FillCase{"my-button"},
                                           FillCase{"\xc3\xa9t\xc3\xa9"}));

TEST(FillTemplate, KeepsPercentInValuesAsText) {
    EXPECT_EQ(fillTemplate("[%s|%s]", {"%s", "b"}), "[%s|b]");
    // The end of one value and the start of the next form "%s" here, which must stay text.
    EXPECT_EQ(fillTemplate("%s%s", {"100%", "s"}), "100%s");
    EXPECT_EQ(fillTemplate("no placeholder", {"x"}), "no placeholder");
    // With too few values, the placeholders left over stay as they are.
    EXPECT_EQ(fillTemplate("%s and %s", {"one"}), "one and %s");
}

} // namespace
} // namespace mkc
