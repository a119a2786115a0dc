// The string side of starting a program on Windows: how arguments are
// quoted on a command line, how PATH and PATHEXT read, and which names a
// search tries. Plain functions on UTF-8 text (every character they look at
// is ASCII), used by process_windows.cpp and tested on every platform.
#pragma once

#include "error.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mkc {

// Appends the argument so that CommandLineToArgvW and the C runtime read it
// back as exactly this one argument: quoted when it is empty or holds a
// space, tab, line feed, vertical tab or quote; backslashes doubled only
// where they come before a quote. These are the parsing rules of Microsoft's
// "Parsing C command-line arguments", quoted as Daniel Colascione's
// "Everyone quotes command line arguments the wrong way" and Go's
// syscall.EscapeArg do.
void appendQuotedArgument(std::string& commandLine, std::string_view argument);

// The program (argv[0], which is read without backslash escapes), then
// each argument quoted, separated by spaces.
std::string commandLineFor(std::string_view program, std::span<const std::string> arguments);

// Whether the path names a batch file, which only cmd.exe can run.
bool isBatchFile(std::string_view path);

// The command line that has cmd.exe run the batch file with the arguments
// as data: `cmd.exe /e:ON /v:OFF /d /c ""<script>" "<arg>" ..."`. Each
// argument is quoted; a quote in it is doubled (with the backslashes before
// it), a "%" becomes "%%cd:~,%" so that no %variable% is expanded (in the
// script's path too, so that the script found is the one that runs), and
// trailing backslashes are doubled so they cannot escape the closing quote.
// cmd.exe has no way to pass CR, LF or NUL inside an argument, nor a quote
// inside the script's path: those fail with the reason. This is the escape
// that Rust's standard library adopted for CVE-2024-24576 ("BatBadBut",
// where an argument to a .bat or .cmd file could run commands).
Result<std::string> batchCommandLine(std::string_view script,
                                     std::span<const std::string> arguments);

// The entries of a PATH value: split on ";" outside quotes, quotes
// removed, empty entries dropped, as cmd.exe reads it and as Go's
// filepath.SplitList does on Windows.
std::vector<std::string> splitSearchPath(std::string_view path);

// The PATHEXT extensions that CreateProcessW can start (".com", ".exe",
// ".bat", ".cmd") in PATHEXT's order, lower-cased, each with its leading
// dot; every other entry (".ps1", ".js", ".") is passed over, as Rust's
// std::process::Command resolves only what it can start.
// ".com;.exe;.bat;.cmd" when PATHEXT is unset or lists none of them
// (cmd.exe's default, which Go's lp_windows.go falls back to as well).
std::vector<std::string> executableExtensions(std::optional<std::string_view> pathExt);

// The file names a search tries for `name`, in order: the name itself only
// when it already ends in one of the extensions (in any case), then the
// name with each extension appended. A name without such an extension is
// never tried bare, so an extensionless shell script beside pnpm.cmd is
// not taken for a program.
std::vector<std::string> candidateNames(std::string_view name,
                                        std::span<const std::string> extensions);

} // namespace mkc
