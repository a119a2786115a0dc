#!/usr/bin/env bash
# The Windows x86-64 build: cross-compiles mkcomponent.exe and the tests with
# MinGW-w64, runs the whole suite under Wine, and checks that the .exe
# imports only system DLLs (it is linked fully static).
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib/packages.sh
ensure_packages g++-mingw-w64-x86-64-posix=x86_64-w64-mingw32-g++-posix wine wine64 googletest \
  python3=python3 util-linux=setarch

# The suite's clean-up stops the prefix's wine server after the last test;
# this covers a run that ends early.
unpacked=$(mktemp -d)
trap 'sh cmake/wine-run.sh --stop build/windows; rm -rf "$unpacked"' EXIT

cmake --workflow --preset windows
# Every other test runs under Wine: these need what Wine 8 lacks.
source .ci/lib/skipped-tests.sh
no_unexpected_skips build/windows \
  "WindowsRunProgram.PercentSignsReachABatchFileUnexpanded: Wine's cmd expands %...% again in batch arguments" \
  "PnpmCmdTest.ANameWithPercentSignsReachesPnpmUnexpanded: Wine's cmd expands %...% again in batch arguments" \
  "CliTest.ACtrlBreakDuringTheTemporaryWriteLeavesNothingBehind: Wine 8 refuses GenerateConsoleCtrlEvent" \
  "CliTest.AComponentThatWouldBeTheTargetOrWriteItsIndexIsRefused: Wine makes no symlinks" \
  "CliTest.AMainIndexLinkedIntoTheNewComponentIsNeverWrittenThrough: Wine makes no symlinks" \
  "MainIndexOnWindows.ASymlinkedIndexStaysALink: Wine makes no symlinks" \
  "LinkedIndexOnWindows.RunsThroughASymlinkAndItsTargetTakeTurns: Wine makes no symlinks" \
  "MainIndexOnWindows.AnExplicitDaclStaysWithTheIndex: Wine keeps no DACL of a file (the hosted Windows job runs it)"

echo "::: DLLs imported by mkcomponent.exe"
imports=$(x86_64-w64-mingw32-objdump -p build/windows/mkcomponent.exe | awk '/DLL Name:/ {print $3}')
echo "$imports"
unexpected=$(echo "$imports" | grep -viE '^(kernel32|msvcrt|advapi32|ntdll|user32|shell32|ucrtbase|api-ms-win-.*)\.dll$' || true)
if [ -n "$unexpected" ]; then
  echo "mkcomponent.exe needs DLLs that a bare Windows does not have:" >&2
  echo "$unexpected" >&2
  exit 1
fi

echo "::: the Windows package"
cmake --workflow --preset windows-package
source .ci/lib/version.sh
version=$(program_version)
zip="build/windows-package/mkcomponent-${version}-win64.zip"
listing=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")
for file in bin/mkcomponent.exe share/doc/mkcomponent/README.md share/doc/mkcomponent/LICENSE; do
  grep -qx "mkcomponent-${version}-win64/$file" <<<"$listing" || { echo "$zip lacks $file" >&2; exit 1; }
done
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$unpacked"
cmake -DDIR="$unpacked/mkcomponent-${version}-win64/share/doc/mkcomponent" -P tests/support/check_links.cmake
echo "$zip holds the program, README and license, and the pages the README links to"
