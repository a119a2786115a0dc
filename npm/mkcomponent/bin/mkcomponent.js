#!/usr/bin/env node
// Runs the prebuilt mkcomponent of this platform: the binary in the package
// mkcomponent-<platform>-<arch>, one of this package's optionalDependencies,
// of which npm and pnpm install only the one whose "os" and "cpu" match.
// Arguments go to it unchanged and without a shell; it inherits the standard
// streams, and its exit status or ending signal becomes this process's own.
'use strict'

const { spawn } = require('node:child_process')
const path = require('node:path')
const { constants } = require('node:os')

const ownManifest = require('../package.json')

// What the README gives as the way to build the program from source.
const buildFromSource = 'cmake --preset release && cmake --build --preset release'

// The signals that end the program: a terminal, a process manager or a
// wrapper's timeout may send them to this process alone, and the program
// must see them too, to clean up and end its own tree.
const endingSignals = ['SIGHUP', 'SIGINT', 'SIGQUIT', 'SIGTERM', 'SIGALRM', 'SIGUSR1', 'SIGUSR2']

// On Windows, Ctrl-C, Ctrl-Break and a closed console (which Node reports as
// SIGINT, SIGBREAK and SIGHUP) reach every process on the console, the
// program included. Passing them on with child.kill() would be
// TerminateProcess, which ends the program before its own clean-up: the
// launcher only stays alive for them, waits for the program, and takes its
// status.
const consoleEvents = ['SIGINT', 'SIGBREAK', 'SIGHUP']
const handledSignals = process.platform === 'win32' ? consoleEvents : endingSignals

function platformPackageName(platform, arch) {
  return `mkcomponent-${platform}-${arch}`
}

// Where the binary for this platform is: { binary } when its package is
// installed, else { error } with the one line to print. A main package packed
// from a checkout for one machine lists no platform packages (a registry
// would be asked for them): the one installed beside it is found all the
// same, by Node's own lookup.
function locateBinary(platform, arch, resolve = require.resolve) {
  const name = platformPackageName(platform, arch)
  const listed = Object.keys(ownManifest.optionalDependencies || {})
  if (listed.length > 0 && !listed.includes(name)) {
    return {
      error:
        `mkcomponent: no prebuilt binary for ${platform} ${arch} (there are packages for ` +
        `${listed.map((p) => p.replace('mkcomponent-', '')).join(', ')}); ` +
        `build it from source with \`${buildFromSource}\`, as the README says`,
    }
  }
  const file = platform === 'win32' ? 'bin/mkcomponent.exe' : 'bin/mkcomponent'
  try {
    return { binary: resolve(`${name}/${file}`) }
  } catch {
    const remedy =
      listed.length > 0
        ? '(were optional dependencies left out?); install it, or reinstall mkcomponent with them'
        : `(this mkcomponent was packed from a checkout); install ${name}-${ownManifest.version}.tgz, ` +
          'packed with it, beside it'
    return { error: `mkcomponent: the package ${name}@${ownManifest.version} is not installed ${remedy}` }
  }
}

// Ends this process the way the child ended: by the same signal, with the
// default action restored, or, for a signal that cannot end this process
// (Node ignores SIGPIPE), with the shell's status for it.
function endLikeChild(status, signal) {
  if (signal === null) {
    process.exit(status ?? 1)
  }
  for (const name of handledSignals) {
    process.removeAllListeners(name)
  }
  process.kill(process.pid, signal)
  setTimeout(() => process.exit(128 + (constants.signals[signal] ?? 0)), 100)
}

function main() {
  const located = locateBinary(process.platform, process.arch)
  if (located.error) {
    console.error(located.error)
    process.exit(1)
  }
  // The handlers go in before the child starts: a signal that came in
  // between would find Node's default action and end this process alone,
  // leaving the program running with nobody waiting for it. A handler runs
  // only from the event loop, after spawn has returned, so `child` is set.
  let child = null
  const passOn = process.platform === 'win32' ? () => {} : (signal) => child.kill(signal)
  for (const name of handledSignals) {
    process.on(name, passOn)
  }
  child = spawn(located.binary, process.argv.slice(2), { stdio: 'inherit' })
  child.on('error', (error) => {
    console.error(`mkcomponent: cannot run ${located.binary}: ${error.message}`)
    process.exit(1)
  })
  child.on('exit', endLikeChild)
}

if (require.main === module) {
  main()
} else {
  module.exports = { locateBinary, platformPackageName }
}
