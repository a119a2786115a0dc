// The one error vocabulary of the program: a failure is a value that carries
// the text a user will read, passed up unchanged until main prints it. A
// failed system call keeps its kind beside the text (Go's PathError, LLVM's
// error_code), so that a caller deciding on it reads the error itself.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace mkc {

struct Error {
    std::string text;
    // Of a failed system call, what was done, to which path as the message
    // shows it, and the system's own code (errno, or a Win32 error); empty
    // for a failure that is no system call's.
    std::string operation{};
    std::string path{};
    std::error_code code{};
};

// The result of every fallible function. Dropping one must not compile, so
// the type itself is nodiscard (std::expected is not): an ignored failure
// would go unnoticed otherwise.
template <typename T = void> class [[nodiscard]] Result : public std::expected<T, Error> {
  public:
    using std::expected<T, Error>::expected;
};

inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected(Error{std::move(text)});
}

// "<operation> <path>: <reason>", the shape of every file-system error,
// with the system's `code` where a system call failed.
inline std::unexpected<Error> failAt(std::string_view operation, std::string_view path,
                                     std::string_view reason, std::error_code code = {}) {
    std::string text;
    text.reserve(operation.size() + path.size() + reason.size() + 3);
    text.append(operation).append(" ").append(path).append(": ").append(reason);
    return std::unexpected(Error{std::move(text), std::string(operation), std::string(path), code});
}

// The system's own description of an errno value.
inline std::string errnoReason(int error) {
    return std::system_category().message(error);
}

} // namespace mkc
