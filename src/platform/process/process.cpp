#include "platform/process/process.hpp"

namespace mkc {

std::unexpected<Error> execError(std::string_view name, std::string_view reason) {
    std::string text = "exec: \"";
    text.append(name).append("\": ").append(reason);
    return fail(std::move(text));
}

std::unexpected<Error> startError(std::string_view path, std::string_view reason) {
    return failAt("fork/exec", path, reason);
}

// Windows exit codes are often NTSTATUS values such as 0xc0000005, which
// read better in hexadecimal.
std::string exitStatusText(std::uint32_t status) {
    std::string text = "exit status ";
    if (status < 0x10000) {
        return text.append(std::to_string(status));
    }
    constexpr std::string_view digits = "0123456789abcdef";
    std::string hex;
    for (std::uint32_t rest = status; rest != 0; rest >>= 4U) {
        hex.insert(hex.begin(), digits[rest & 0xFU]);
    }
    return text.append("0x").append(hex);
}

} // namespace mkc
