#!/usr/bin/env bash
# The Linux arm64 build: cross-compiles mkcomponent and the tests with
# aarch64-linux-gnu-g++, runs the unit and command-line tests under
# qemu-user (started explicitly: no binfmt_misc handler is registered or
# needed), then checks that the release program is a static aarch64 ELF
# that runs.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib/packages.sh
ensure_packages g++-aarch64-linux-gnu=aarch64-linux-gnu-g++ qemu-user-static=qemu-aarch64-static \
  googletest file=file

cmake --workflow --preset arm64
# Every other test runs under qemu-user: these see qemu instead of a kernel.
source .ci/lib/skipped-tests.sh
no_unexpected_skips build/arm64 \
  "ChildLifetimeTest.AnOutputTooLargeToKeepFailsThatCommandOnly: an address-space limit would measure qemu" \
  "CliTest.APnpmThatFailsToStartNamesItsPath: qemu runs posix_spawn's vfork child as a fork, so the exec error is lost" \
  "MainIndexSafetyTest.FailingSystemCallsOfAReplacement: qemu makes the program's system calls its own way" \
  "MainIndexSafetyTest.ACopyThatFailedBeforeTheLineTurnedUpIsNoError: qemu makes the program's system calls its own way" \
  "MainIndexSafetyTest.AnIndexSwappedForAnotherUsersLinkIsNeverReadThrough: qemu makes the program's system calls its own way" \
  "ReplacementFaultScene.AFifoSwappedInAtTheReadOnlyOpenIsRefusedAtOnce: qemu makes the program's system calls its own way" \
  "ReplacementFaultScene.ACapabilityTheCopyCannotBeGivenAgainSendsTheWriteInPlace: qemu makes the program's system calls its own way" \
  "TerminalTest.AScriptStoppedAtItsReadBeforeTheHandOverGetsTheAnswer: qemu makes the program's system calls its own way" \
  "TerminalTest.APnpmStoppedForWritingBeforeTheHandOverRunsOn: qemu makes the program's system calls its own way" \
  "Settings/KillTest.AKillAtAnyCallLeavesTheIndexOldOrNewAndNothingForGood/AsRootOnTheScratchDisk: qemu makes the program's system calls its own way" \
  "Settings/KillTest.AKillAtAnyCallLeavesTheIndexOldOrNewAndNothingForGood/AsRootOnATmpfs: qemu makes the program's system calls its own way" \
  "Settings/KillTest.AKillAtAnyCallLeavesTheIndexOldOrNewAndNothingForGood/AsAnOrdinaryUserOnTheScratchDisk: qemu makes the program's system calls its own way" \
  "Settings/KillTest.AKillAtAnyCallLeavesTheIndexOldOrNewAndNothingForGood/AsAnOrdinaryUserOnATmpfs: qemu makes the program's system calls its own way" \
  "Runners/ReplacementTest.TheDirectoryIsSyncedAfterTheRename/AsRoot: qemu makes the program's system calls its own way" \
  "Runners/ReplacementTest.TheDirectoryIsSyncedAfterTheRename/AsAnOrdinaryUser: qemu makes the program's system calls its own way" \
  "Runners/ReplacementFaultTest.TheIndexIsReplacedWhereOneWayOfMakingTheCopyIsRefused/AsRoot: qemu makes the program's system calls its own way" \
  "Runners/ReplacementFaultTest.TheIndexIsReplacedWhereOneWayOfMakingTheCopyIsRefused/AsAnOrdinaryUser: qemu makes the program's system calls its own way" \
  "Runners/ReplacementFaultTest.AFilePlantedAtTheNamedCopysNameIsNeverWritten/AsRoot: qemu makes the program's system calls its own way" \
  "Runners/ReplacementFaultTest.AFilePlantedAtTheNamedCopysNameIsNeverWritten/AsAnOrdinaryUser: qemu makes the program's system calls its own way" \
  "Runners/ReplacementFaultTest.ASignalAsTheCopyIsNamedLeavesNoCopy/AsRoot: qemu makes the program's system calls its own way" \
  "Runners/ReplacementFaultTest.ASignalAsTheCopyIsNamedLeavesNoCopy/AsAnOrdinaryUser: qemu makes the program's system calls its own way" \
  "Runners/ReplacementFaultTest.ASignalWhilePnpmsGroupIsRecordedEndsPnpm/AsRoot: qemu makes the program's system calls its own way" \
  "Runners/ReplacementFaultTest.ASignalWhilePnpmsGroupIsRecordedEndsPnpm/AsAnOrdinaryUser: qemu makes the program's system calls its own way" \
  "Runners/ReplacementFaultTest.AnIndexWhoseIdentityKeepsChangingIsGivenUpSoon/AsRoot: qemu makes the program's system calls its own way" \
  "Runners/ReplacementFaultTest.AnIndexWhoseIdentityKeepsChangingIsGivenUpSoon/AsAnOrdinaryUser: qemu makes the program's system calls its own way" \
  "Runners/ReplacementFaultTest.AFileCapabilityTheRunCannotKeepIsNeverLost/AsRoot: qemu makes the program's system calls its own way" \
  "Runners/ReplacementFaultTest.AFileCapabilityTheRunCannotKeepIsNeverLost/AsAnOrdinaryUser: qemu makes the program's system calls its own way" \
  "Runners/SignalTest.ASignalWhilePnpmIsStartedEndsIt/AsRoot: qemu makes the program's system calls its own way" \
  "Runners/SignalTest.ASignalWhilePnpmIsStartedEndsIt/AsAnOrdinaryUser: qemu makes the program's system calls its own way" \
  "Runners/SignalTest.PnpmStartsWithTheDispositionsOfTheStart/AsRoot: qemu keeps a guest's ignored signals to itself" \
  "Runners/SignalTest.PnpmStartsWithTheDispositionsOfTheStart/AsAnOrdinaryUser: qemu keeps a guest's ignored signals to itself"

echo "::: the arm64 release program"
cmake --workflow --preset arm64-package
program=build/arm64-package/mkcomponent
description=$(file -b "$program")
echo "$description"
for expected in 'ELF 64-bit' 'ARM aarch64' 'statically linked'; do
  grep -qF "$expected" <<<"$description" || { echo "$program is not a static aarch64 ELF" >&2; exit 1; }
done
if readelf -lW "$program" | grep -q 'INTERP'; then
  echo "$program asks for a program interpreter" >&2
  exit 1
fi

# With no arguments it prints its usage line and exits 1: proof that it
# starts and runs to its end under the emulator.
status=0
output=$(qemu-aarch64-static "$program") || status=$?
if [ "$status" -ne 1 ] || [ "$output" != "Please provide the component name and directory" ]; then
  echo "$program under qemu: status $status, output: $output" >&2
  exit 1
fi

# A whole run in a scratch project: the four files and the main index entry,
# with pnpm reported missing (an empty PATH) as the run goes on.
project=$(mktemp -d)
trap 'rm -rf "$project"' EXIT
mkdir -p "$project/src/components"
printf "export * from './button'\n" >"$project/src/components/index.ts"
qemu=$(command -v qemu-aarch64-static)
(cd "$project" && PATH=/nonexistent "$qemu" "$OLDPWD/$program" card src/components >/dev/null)
for file in card.tsx card.module.scss index.ts card.stories.tsx; do
  [ -s "$project/src/components/card/$file" ] || { echo "the arm64 run did not write card/$file" >&2; exit 1; }
done
grep -qF "export * from './card'" "$project/src/components/index.ts" ||
  { echo "the arm64 run did not add card to the main index" >&2; exit 1; }
echo "$program runs under qemu-aarch64-static"
