#include "platform/windows_buffer.hpp"

#include <gtest/gtest.h>

namespace mkc {
namespace {

// A call by the Win32 convention for a text of `length` units: the length
// when it fits, the size it needs (with the terminator) when not.
auto writesText(std::size_t length) {
    return [length](wchar_t* buffer, DWORD size) -> DWORD {
        if (length >= size) {
            return static_cast<DWORD>(length + 1);
        }
        std::fill_n(buffer, length, L'x');
        buffer[length] = L'\0';
        return static_cast<DWORD>(length);
    };
}

TEST(StringFromSystem, GrowsToWhatTheSystemAsksFor) {
    for (const std::size_t length : {std::size_t{1}, std::size_t{MAX_PATH - 1},
                                     std::size_t{MAX_PATH}, std::size_t{300}, std::size_t{32767}}) {
        const std::optional<std::wstring> text = stringFromSystem(writesText(length));
        ASSERT_TRUE(text) << length;
        EXPECT_EQ(*text, std::wstring(length, L'x'));
    }
}

TEST(StringFromSystem, FailsWithTheSystemOrPastTheLongestPath) {
    const auto fails = [](wchar_t*, DWORD) -> DWORD {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    };
    EXPECT_FALSE(stringFromSystem(fails));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // Never satisfied, whether it asks for more or only for what it has.
    const auto neverFits = [](wchar_t*, DWORD size) -> DWORD { return size; };
    EXPECT_FALSE(stringFromSystem(neverFits));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_FALSE(stringFromSystem(writesText(40000)));
}

} // namespace
} // namespace mkc
