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

// Signals a terminal or a process manager sends to this process alone, which
// the child must see too; a Ctrl-C reaches the whole process group anyway.
const forwardedSignals = ['SIGINT', 'SIGTERM', 'SIGHUP']

function platformPackageName(platform, arch) {
  return `mkcomponent-${platform}-${arch}`
}

// Where the binary for this platform is: { binary } when its package is
// installed, else { error } with the one line to print.
function locateBinary(platform, arch, resolve = require.resolve) {
  const name = platformPackageName(platform, arch)
  const supported = Object.keys(ownManifest.optionalDependencies || {})
  if (!supported.includes(name)) {
    return {
      error:
        `mkcomponent: no prebuilt binary for ${platform} ${arch} (there are packages for ` +
        `${supported.map((p) => p.replace('mkcomponent-', '')).join(', ')}); ` +
        `build it from source with \`${buildFromSource}\`, as the README says`,
    }
  }
  const file = platform === 'win32' ? 'bin/mkcomponent.exe' : 'bin/mkcomponent'
  try {
    return { binary: resolve(`${name}/${file}`) }
  } catch {
    return {
      error:
        `mkcomponent: the package ${name}@${ownManifest.version} is not installed ` +
        `(were optional dependencies left out?); install it, or reinstall mkcomponent with them`,
    }
  }
}

// Ends this process the way the child ended: by the same signal, with the
// default action restored, or, for a signal that cannot end this process
// (Node ignores SIGPIPE), with the shell's status for it.
function endLikeChild(status, signal) {
  if (signal === null) {
    process.exit(status ?? 1)
  }
  for (const name of forwardedSignals) {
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
  for (const name of forwardedSignals) {
    process.on(name, (signal) => child.kill(signal))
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
