#include "platform/console/utf8_decoder.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace mkc {
namespace {

constexpr char16_t bad = u'\uFFFD';

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::u16string text;
};

// Each maximal subpart of an ill-formed sequence is one U+FFFD; a byte that
// cannot continue a sequence ends it and is read again as a start.
const std::vector<DecodeCase>& decodeCases() {
    static const std::vector<DecodeCase> cases = {
        {"empty", "", u""},
        {"ASCII with LF and CR kept as they are", "ok\n\r\nend\t", u"ok\n\r\nend\t"},
        {"NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"two-byte", "\xC3\x9Cn\xC3\xAF", u"\u00DCn\u00EF"},
        {"three-byte", "\xE2\x9C\x96 \xE6\x97\xA5\xE6\x9C\xAC", u"\u2716 \u65E5\u672C"},
        {"four-byte emoji as a surrogate pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"lowest of each length",
         std::string("\x00\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", 10),
         {0x0000, 0x0080, 0x0800, 0xD800, 0xDC00}},
        {"highest of each length",
         "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
         {0x007F, 0x07FF, 0xFFFF, 0xDBFF, 0xDFFF}},
        {"just below and above the surrogates", "\xED\x9F\xBF\xEE\x80\x80", {0xD7FF, 0xE000}},
        {"surrogate encoded in UTF-8", "\xED\xA0\x80", {bad, bad, bad}},
        {"surrogate pair encoded in UTF-8",
         "\xED\xA0\xBD\xED\xB8\x80",
         {bad, bad, bad, bad, bad, bad}},
        {"overlong two-byte", "\xC0\xAF\xC1\xBF", {bad, bad, bad, bad}},
        {"overlong three-byte", "\xE0\x80\xAF", {bad, bad, bad}},
        {"overlong four-byte", "\xF0\x80\x80\xAF", {bad, bad, bad, bad}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {bad, bad, bad, bad}},
        {"lead bytes that never start a character",
         "\xF5\x80\xF8\xFE\xFF",
         {bad, bad, bad, bad, bad}},
        {"lone continuation byte", "a\x80z", {u'a', bad, u'z'}},
        {"continuation bytes after a complete character", "\xC3\x9C\xBF\x80", {0x00DC, bad, bad}},
        {"truncated three-byte before ASCII",
         "\xE2\x9C"
         "A",
         {bad, u'A'}},
        {"truncated four-byte before ASCII",
         "\xF0\x9F\x98"
         "A",
         {bad, u'A'}},
        {"truncated sequence before a new one", "\xE2\xC3\x9C", {bad, 0x00DC}},
        // Every message ends with LF, which ends a sequence cut short.
        {"truncated before the line end", "ok\xF0\x9F\x98\n", {u'o', u'k', bad, u'\n'}},
        {"a Latin-1 byte from an ANSI code page",
         "caf\xE9 ok",
         {u'c', u'a', u'f', bad, u' ', u'o', u'k'}},
        // The example of the Unicode Standard's section on maximal subparts.
        {"mixed",
         "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         {u'a', bad, bad, bad, u'b', bad, u'c', bad, bad, u'd'}},
    };
    return cases;
}

std::u16string decodeWhole(std::string_view bytes) {
    Utf8Decoder decoder;
    std::u16string text;
    decoder.decode(bytes, text);
    return text;
}

TEST(Utf8Decoder, DecodesEachCaseInOneCall) {
    for (const DecodeCase& c : decodeCases()) {
        EXPECT_EQ(decodeWhole(c.bytes), c.text) << c.name;
    }
}

// Whatever the cut, the two calls give what one call gives: a sequence cut
// in two is joined, and an ill-formed one still gives the same U+FFFD.
TEST(Utf8Decoder, AnyCutBetweenTwoCallsGivesTheSameText) {
    for (const DecodeCase& c : decodeCases()) {
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            Utf8Decoder decoder;
            std::u16string text;
            decoder.decode(std::string_view(c.bytes).substr(0, cut), text);
            decoder.decode(std::string_view(c.bytes).substr(cut), text);
            EXPECT_EQ(text, c.text) << c.name << ", cut after " << cut << " bytes";
        }
    }
}

TEST(Utf8Decoder, HoldsAnIncompleteSequenceUntilTheNextCall) {
    Utf8Decoder decoder;
    std::u16string text;
    decoder.decode("x\xF0\x9F", text);
    EXPECT_EQ(text, u"x");
    decoder.decode("\x98", text);
    EXPECT_EQ(text, u"x");
    decoder.decode("\x80\n", text);
    EXPECT_EQ(text, (std::u16string{u'x', 0xD83D, 0xDE00, u'\n'}));
}

struct PieceCase {
    const char* name;
    std::u16string text;
    std::size_t largest;
    std::size_t length;
};

TEST(Utf16PieceLength, NeverEndsBetweenTheHalvesOfASurrogatePair) {
    const std::u16string emoji = {0xD83D, 0xDE00};
    const PieceCase cases[] = {
        {"shorter than the largest", u"abc", 8, 3},
        {"exactly the largest", u"abcd", 4, 4},
        {"longer than the largest", u"abcdef", 4, 4},
        {"a pair across the boundary", u"abc" + emoji, 4, 3},
        {"a pair ending at the boundary", u"ab" + emoji + u"c", 4, 4},
        {"a pair starting after the boundary", u"abcd" + emoji, 4, 4},
        {"a text ending in a lone high surrogate", u"abc\xD83D", 4, 4},
        {"a lone low surrogate at the boundary", u"abc\xDE00z", 4, 4},
        {"a pair alone at the smallest piece", emoji + u"x", 2, 2},
    };
    for (const PieceCase& c : cases) {
        EXPECT_EQ(utf16PieceLength(c.text, c.largest), c.length) << c.name;
    }
}

// A long text of emoji after one ASCII letter puts a pair across every
// boundary of the pieces the console writer takes.
TEST(Utf16PieceLength, SplitsALongTextIntoWholeCharactersAtTheConsoleLimit) {
    std::u16string text = u"a";
    for (std::size_t i = 0; i < largestConsoleWrite * 2; ++i) {
        text += {0xD83D, 0xDE00};
    }
    std::u16string joined;
    std::size_t pieces = 0;
    for (std::u16string_view rest = text; !rest.empty(); ++pieces) {
        const std::size_t length = utf16PieceLength(rest, largestConsoleWrite);
        ASSERT_GT(length, 0U);
        ASSERT_LE(length, largestConsoleWrite);
        const char16_t last = rest[length - 1];
        EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF)
            << "piece " << pieces << " ends in a high surrogate";
        joined += rest.substr(0, length);
        rest.remove_prefix(length);
    }
    EXPECT_EQ(joined, text);
    // The first piece stops one short, before a pair; each later one then
    // starts on a pair and holds 4096 of them.
    EXPECT_EQ(pieces, 5U);
}

} // namespace
} // namespace mkc
