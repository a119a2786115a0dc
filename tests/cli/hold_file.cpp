// Another program with the file open, as an editor, an indexer or a virus
// scanner has it: opened for reading with full sharing, held for a while
// after it says so, then closed.
//   hold_file <file> <ready file to create once open> <milliseconds to hold>
//   hold_file <file> <ready file to create once open> <file whose creation lets go>
// and with a fifth argument "no-delete-sharing", without sharing deletion
// (which a rename over the file needs), as most programs open a file.
#include <cwchar>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4 && argc != 5) {
        return 2;
    }
    const bool sharesDeletion = argc == 4 || std::wcscmp(argv[4], L"no-delete-sharing") != 0;
    const HANDLE held =
        ::CreateFileW(argv[1], GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | (sharesDeletion ? FILE_SHARE_DELETE : 0),
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    ::CloseHandle(held);
    return 0;
}
