// The Windows side of the test helpers: CreateProcessW with an environment
// block, a working directory and the standard streams in files.
#include "test_support.hpp"

#include <stdexcept>
#include <windows.h>

namespace testing_support {
namespace {

std::wstring toUtf16(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          size);
    return wide;
}

// An argument in WTF-8: UTF-8 in which a lone surrogate may stand as the
// three bytes that would encode its value (ED A0 80 for U+D800), so that a
// test can hand the program UTF-16 that is not valid Unicode.
std::wstring argumentToUtf16(const std::string& wtf8) {
    std::wstring wide;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 2 < wtf8.size(); ++i) {
        const auto byte = [&wtf8](std::size_t at) { return static_cast<unsigned char>(wtf8[at]); };
        if (byte(i) == 0xED && byte(i + 1) >= 0xA0 && byte(i + 1) <= 0xBF &&
            (byte(i + 2) & 0xC0U) == 0x80) {
            wide.append(toUtf16(wtf8.substr(start, i - start)));
            wide.push_back(static_cast<wchar_t>(0xD000U | ((byte(i + 1) & 0x3FU) << 6U) |
                                                (byte(i + 2) & 0x3FU)));
            i += 2;
            start = i + 1;
        }
    }
    return wide.append(toUtf16(wtf8.substr(start)));
}

std::string toUtf8(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(),
                          size, nullptr, nullptr);
    return narrow;
}

std::wstring upperCase(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') {
            c = static_cast<wchar_t>(c - L'a' + L'A');
        }
    }
    return text;
}

// Names compare case-insensitively on Windows ("Path" is "PATH"), so the
// block is keyed by the upper-cased name, which also gives the sorted order
// CreateProcessW expects.
std::wstring environmentBlock(const ChildOptions& options) {
    std::map<std::wstring, std::wstring> variables;
    wchar_t* inherited = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = inherited; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring text(entry);
        // "=C:=C:\dir" entries hold the drives' current directories.
        const std::size_t equals = text.find(L'=', 1);
        variables[upperCase(text.substr(0, equals))] = text;
    }
    ::FreeEnvironmentStringsW(inherited);
    for (const auto& [name, value] : options.environment) {
        const std::wstring wideName = toUtf16(name);
        if (value) {
            variables[upperCase(wideName)] = wideName + L"=" + toUtf16(*value);
        } else {
            variables.erase(upperCase(wideName));
        }
    }
    std::wstring block;
    for (const auto& [key, entry] : variables) {
        block.append(entry).push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

// The standard rules, written out here again rather than shared with the
// program, so that a mistake in one shows against the other.
void appendArgument(std::wstring& line, const std::wstring& argument) {
    line.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\').push_back(c);
        backslashes = 0;
    }
    line.append(2 * backslashes, L'\\').push_back(L'"');
}

HANDLE inheritableFile(const fs::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

ScratchDirectory::ScratchDirectory() {
    static unsigned counter = 0;
    const fs::path base = fs::temp_directory_path();
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        LARGE_INTEGER now{};
        ::QueryPerformanceCounter(&now);
        const fs::path candidate =
            base / ("mkcomponent-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                    std::to_string(++counter) + "-" + std::to_string(now.QuadPart % 100000));
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch directory");
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path utf8Path(const std::string& text) {
    return {toUtf16(text)};
}

fs::path builtProgram(const char* path) {
    if (path[0] != '/') {
        return {path};
    }
    using DosName = wchar_t* (*)(const char*);
    const auto toDos = reinterpret_cast<DosName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (toDos == nullptr) {
        return {path};
    }
    wchar_t* dos = toDos(path);
    fs::path converted(dos != nullptr ? std::wstring(dos) : toUtf16(path));
    ::HeapFree(::GetProcessHeap(), 0, dos);
    return converted;
}

bool runningUnderWine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::string win32Message(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer, length);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) {
        text.pop_back();
    }
    return toUtf8(text);
}

ChildRun runChild(const fs::path& program, const std::vector<std::string>& arguments,
                  const ChildOptions& options) {
    ScratchDirectory captures;
    const fs::path outPath = captures.path() / "stdout";
    const fs::path errPath = captures.path() / "stderr";

    HANDLE output = INVALID_HANDLE_VALUE;
    if (options.standardOutputClosedPipe) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE readEnd = nullptr;
        if (!::CreatePipe(&readEnd, &output, &inherit, 0)) {
            throw std::runtime_error("CreatePipe failed");
        }
        ::CloseHandle(readEnd);
    } else {
        output =
            inheritableFile(options.standardOutput.value_or(outPath), GENERIC_WRITE, CREATE_ALWAYS);
    }
    const HANDLE error = inheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE input = inheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    if (output == INVALID_HANDLE_VALUE || error == INVALID_HANDLE_VALUE ||
        input == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open the child's standard streams");
    }

    std::wstring commandLine;
    appendArgument(commandLine, program.wstring());
    for (const std::string& argument : arguments) {
        commandLine.push_back(L' ');
        appendArgument(commandLine, argumentToUtf16(argument));
    }
    std::wstring environment = environmentBlock(options);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    const std::wstring directory = options.workingDirectory.wstring();
    const BOOL started = ::CreateProcessW(
        program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
        CREATE_UNICODE_ENVIRONMENT | (options.whileRunning ? CREATE_NEW_PROCESS_GROUP : 0),
        environment.data(), directory.empty() ? nullptr : directory.c_str(), &startup, &process);
    const DWORD startFailure = started ? 0 : ::GetLastError();
    ::CloseHandle(output);
    ::CloseHandle(error);
    ::CloseHandle(input);
    if (!started) {
        throw std::runtime_error("cannot start " + program.string() + ": " +
                                 win32Message(startFailure));
    }
    if (options.whileRunning) {
        options.whileRunning(static_cast<int>(process.dwProcessId));
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);

    ChildRun run;
    run.exitCode = static_cast<int>(status);
    if (!options.standardOutput && !options.standardOutputClosedPipe) {
        run.out = readBytes(outPath);
    }
    run.err = readBytes(errPath);
    return run;
}

} // namespace testing_support
