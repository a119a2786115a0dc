// Another program with the file open, as an editor, an indexer or a virus
// scanner has it: opened for reading, held for a while after it says so,
// then closed. It shares everything unless told otherwise: "read" shares
// reading alone, "none" nothing, as a program that must not see the file
// change under it opens it; "no-delete-sharing" reading and writing, as
// most programs open a file (a rename over it needs delete sharing);
// "delete" opens it (a directory too) for deletion, as a rename under way
// has it, sharing everything.
//   hold_file <file> <ready file to create once open> <milliseconds to hold>
//             [all|read|none|no-delete-sharing|delete]
//   hold_file <file> <ready file to create once open> <file whose creation lets go>
//             [all|read|none|no-delete-sharing|delete]
// "lock" holds another run's lock on the main index instead, taken as a
// run takes it (the program's own FileLock), and leaves the file closed.
#include "platform/fs/replace/file_lock.hpp"

#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <windows.h>

namespace {

DWORD sharingNamed(std::wstring_view name) {
    if (name == L"read") {
        return FILE_SHARE_READ;
    }
    if (name == L"none") {
        return 0;
    }
    if (name == L"no-delete-sharing") {
        return FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
    return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}

// The lock that a run on `file` waits for, held until the object goes.
std::optional<mkc::FileLock> lockOf(const std::wstring& file) {
    const std::size_t separator = file.find_last_of(L"\\/");
    const std::wstring directory =
        separator == std::wstring::npos ? std::wstring(L".") : file.substr(0, separator);
    const mkc::Handle held(::CreateFileW(
        directory.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
        mkc::shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const std::wstring name = separator == std::wstring::npos ? file : file.substr(separator + 1);
    auto lock = mkc::FileLock::beforeOpening(held.get(), name, "held");
    if (!held.valid() || !lock) {
        return std::nullopt;
    }
    return std::move(*lock);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4 && argc != 5) {
        return 2;
    }
    const std::wstring_view how = argc == 5 ? argv[4] : L"all";
    std::optional<mkc::FileLock> lock;
    if (how == L"lock") {
        lock = lockOf(argv[1]);
        if (!lock) {
            return 1;
        }
    }
    const DWORD access = how == L"delete" ? DELETE : GENERIC_READ;
    const HANDLE held = how == L"lock"
                            ? nullptr
                            : ::CreateFileW(argv[1], access, sharingNamed(how), nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        return 1;
    }
    const HANDLE ready = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) {
        return 1;
    }
    ::CloseHandle(ready);
    if (argv[3][0] >= L'0' && argv[3][0] <= L'9') {
        ::Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
    } else {
        while (::GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES) {
            ::Sleep(1);
        }
    }
    if (held != nullptr) {
        ::CloseHandle(held);
    }
    return 0;
}
