// The types a file is known by on each OS, so that the file layer's
// headers can declare the same things on every OS.
#pragma once

#include <string>

#ifdef _WIN32
#include "platform/windows_handle.hpp"

#include <windows.h>
#else
#include "platform/posix_descriptor.hpp"

#include <sys/stat.h>
#endif

namespace mkc {

#ifdef _WIN32
using NativeFile = Handle;
using NativePath = std::wstring;
using NativeFileStatus = BY_HANDLE_FILE_INFORMATION;
using NativeDirectory = Handle;    // a directory held open
using NativeName = std::wstring;   // one entry of a directory
using SystemError = unsigned long; // a Win32 error code (DWORD)
#else
using NativeFile = FileDescriptor;
using NativePath = std::string;
using NativeFileStatus = struct stat;
using NativeDirectory = FileDescriptor; // a directory held open (O_PATH where there is one)
using NativeName = std::string;         // one entry of a directory
using SystemError = int;                // an errno value
#endif

} // namespace mkc
