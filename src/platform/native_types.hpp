// The types the system knows files, paths and processes by on each OS, in
// one place, so that every layer's headers declare the same things on
// every OS.
#pragma once

#include <string>

#ifdef _WIN32
#include "platform/windows_handle.hpp"

#include <windows.h>
#else
#include "platform/posix_descriptor.hpp"

#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace mkc {

#ifdef _WIN32
using NativeHandle = HANDLE; // a handle in use, not owned
using NativeFile = Handle;   // an owned one
using NativePath = std::wstring;
using NativePathChar = wchar_t;
using NativeFileStatus = BY_HANDLE_FILE_INFORMATION;
using NativeDirectory = Handle;    // a directory held open
using NativeName = std::wstring;   // one entry of a directory
using SystemError = unsigned long; // a Win32 error code (DWORD)
using ProcessId = DWORD;
#else
using NativeHandle = int;          // a descriptor in use, not owned
using NativeFile = FileDescriptor; // an owned one
using NativePath = std::string;
using NativePathChar = char;
using NativeFileStatus = struct stat;
using NativeDirectory = FileDescriptor; // a directory held open (O_PATH where there is one)
using NativeName = std::string;         // one entry of a directory
using SystemError = int;                // an errno value
using ProcessId = pid_t;
#endif

} // namespace mkc
