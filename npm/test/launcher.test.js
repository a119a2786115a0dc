// The launcher in a fake project: its package and platform packages laid out
// as npm and pnpm install them, with shell scripts as the platform programs.
'use strict'

const { test } = require('node:test')
const assert = require('node:assert/strict')
const { spawn } = require('node:child_process')
const fs = require('node:fs')
const os = require('node:os')
const path = require('node:path')

const launcherSource = path.join(__dirname, '..', 'mkcomponent', 'bin', 'mkcomponent.js')
const version = '1.2.3'
const shipped = ['linux-x64', 'linux-arm64', 'win32-x64', 'darwin-arm64', 'darwin-x64']
const host = `${process.platform}-${process.arch}`
const posixHost = process.platform !== 'win32'

function writeJson(file, value) {
  fs.mkdirSync(path.dirname(file), { recursive: true })
  fs.writeFileSync(file, JSON.stringify(value))
}

function programFile(platform) {
  return platform.startsWith('win32-') ? 'mkcomponent.exe' : 'mkcomponent'
}

// A project whose node_modules holds mkcomponent (listing `listed` as its
// platform packages) and the platform packages `installed`, each program
// being `script`. With `pnpmLayout`, packages live in node_modules/.pnpm and
// are reached through symlinks, the main package's dependencies beside it,
// or with `projectOwn` the platform packages linked from the project's
// node_modules (installed as the project's own, beside mkcomponent).
function fakeProject(t, { listed = shipped, installed = shipped, script = '', pnpmLayout = false, projectOwn = false }) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'mkcomponent-launcher-'))
  t.after(() => fs.rmSync(root, { recursive: true, force: true }))
  const modules = pnpmLayout
    ? path.join(root, 'node_modules', '.pnpm', `mkcomponent@${version}`, 'node_modules')
    : path.join(root, 'node_modules')
  const main = path.join(modules, 'mkcomponent')
  writeJson(path.join(main, 'package.json'), {
    name: 'mkcomponent',
    version,
    bin: { mkcomponent: 'bin/mkcomponent.js' },
    optionalDependencies: Object.fromEntries(listed.map((p) => [`mkcomponent-${p}`, version])),
  })
  fs.mkdirSync(path.join(main, 'bin'))
  fs.copyFileSync(launcherSource, path.join(main, 'bin', 'mkcomponent.js'))
  for (const platform of installed) {
    const name = `mkcomponent-${platform}`
    const store = pnpmLayout
      ? path.join(root, 'node_modules', '.pnpm', `${name}@${version}`, 'node_modules', name)
      : path.join(modules, name)
    writeJson(path.join(store, 'package.json'), { name, version })
    fs.mkdirSync(path.join(store, 'bin'))
    fs.writeFileSync(path.join(store, 'bin', programFile(platform)), `#!/bin/sh\n${script}\n`, {
      mode: 0o755,
    })
    if (pnpmLayout) {
      fs.symlinkSync(store, path.join(projectOwn ? path.join(root, 'node_modules') : modules, name), 'dir')
    }
  }
  if (pnpmLayout) {
    fs.symlinkSync(main, path.join(root, 'node_modules', 'mkcomponent'), 'dir')
  }
  return {
    root,
    launcher: path.join(root, 'node_modules', 'mkcomponent', 'bin', 'mkcomponent.js'),
    programOf: (platform) =>
      path.join(
        fs.realpathSync(path.join(projectOwn ? path.join(root, 'node_modules') : modules, `mkcomponent-${platform}`)),
        'bin',
        programFile(platform),
      ),
  }
}

// Runs the launcher with node; `platform` makes it see another
// process.platform and process.arch. Its standard input is /dev/null, or
// with `input` a pipe that stays open while it runs. Resolves once it has
// ended.
function runLauncher(project, args, { platform, onSpawn, input = false } = {}) {
  const preload = []
  if (platform) {
    const [name, arch] = platform.split('-')
    const fake = path.join(project.root, 'fake-platform.js')
    fs.writeFileSync(
      fake,
      `Object.defineProperty(process, 'platform', { value: ${JSON.stringify(name)} })\n` +
        `Object.defineProperty(process, 'arch', { value: ${JSON.stringify(arch)} })\n`,
    )
    preload.push('--require', fake)
  }
  const child = spawn(process.execPath, [...preload, project.launcher, ...args], {
    cwd: project.root,
    stdio: [input ? 'pipe' : 'ignore', 'pipe', 'pipe'],
  })
  let out = ''
  let err = ''
  child.stdout.on('data', (chunk) => (out += chunk))
  child.stderr.on('data', (chunk) => (err += chunk))
  if (onSpawn) onSpawn(child)
  return new Promise((resolve, reject) => {
    child.on('error', reject)
    // Not before the launcher has ended: a program it left behind then sees
    // the end of its input instead of waiting for ever.
    if (input) child.on('exit', () => child.stdin.end())
    child.on('close', (status, signal) => resolve({ status, signal, out, err }))
  })
}

// Calls `then` once `stream` has carried `line`.
function onLine(stream, line, then) {
  let seen = ''
  const look = (chunk) => {
    seen += chunk
    if (seen.split('\n').includes(line)) {
      stream.off('data', look)
      then()
    }
  }
  stream.on('data', look)
}

// A main package packed from a checkout lists no platform packages; the
// platform package is then the project's own.
const layouts = [
  { what: 'npm layout', pnpmLayout: false },
  { what: 'pnpm layout', pnpmLayout: true },
  { what: 'packed from a checkout, npm layout', listed: [], pnpmLayout: false, projectOwn: true },
  { what: 'packed from a checkout, pnpm layout', listed: [], pnpmLayout: true, projectOwn: true },
]

test('each platform maps to its own package and program, in every layout', (t) => {
  for (const { what, ...layout } of layouts) {
    const project = fakeProject(t, layout)
    const { locateBinary } = require(project.launcher)
    for (const platform of shipped) {
      const [name, arch] = platform.split('-')
      assert.deepEqual(locateBinary(name, arch), { binary: project.programOf(platform) }, `${platform}, ${what}`)
    }
  }
})

test('a platform without a package says so in one line, with the way to build from source', async (t) => {
  const project = fakeProject(t, {})
  const { locateBinary } = require(project.launcher)
  for (const platform of ['darwin-ia32', 'linux-ia32', 'freebsd-x64', 'win32-arm64', 'linux-riscv64']) {
    const [name, arch] = platform.split('-')
    const { binary, error } = locateBinary(name, arch)
    assert.equal(binary, undefined, platform)
    assert.match(error, new RegExp(`^mkcomponent: no prebuilt binary for ${name} ${arch} `), platform)
    assert.ok(error.includes('cmake --preset release && cmake --build --preset release'), error)
    assert.ok(!error.includes('\n'), error)
  }

  const result = await runLauncher(project, ['card', 'src/components'], { platform: 'freebsd-x64' })
  assert.equal(result.status, 1)
  assert.equal(result.out, '')
  assert.match(result.err, /^mkcomponent: no prebuilt binary for freebsd x64 [^\n]*\n$/)
})

test('a platform whose package is missing names the package and what to install', (t) => {
  const cases = [
    { listed: shipped, remedy: '(were optional dependencies left out?); install it, or reinstall mkcomponent with them' },
    { listed: [], remedy: '(this mkcomponent was packed from a checkout); install mkcomponent-linux-x64-1.2.3.tgz' },
  ]
  for (const { listed, remedy } of cases) {
    const project = fakeProject(t, { listed, installed: ['win32-x64'], pnpmLayout: true, projectOwn: true })
    const { locateBinary } = require(project.launcher)
    const { error } = locateBinary('linux', 'x64')
    assert.ok(error.startsWith('mkcomponent: the package mkcomponent-linux-x64@1.2.3 is not installed '), error)
    assert.ok(error.includes(remedy), error)
    assert.ok(!error.includes('\n'), error)
  }
})

// The programs below are shell scripts, run as the host's platform package.
const runOnHost = { skip: posixHost ? false : 'the fake programs are shell scripts' }

function hostProject(t, script) {
  return fakeProject(t, { listed: [...new Set([...shipped, host])], installed: [host], script })
}

// Node on Apple silicon says darwin arm64, on an Intel Mac (or under
// Rosetta) darwin x64: each runs its own package's program.
test('on a Mac the launcher runs the program of its CPU', runOnHost, async (t) => {
  const project = fakeProject(t, { script: 'echo "$0"' })
  for (const platform of ['darwin-arm64', 'darwin-x64']) {
    const result = await runLauncher(project, [], { platform })
    assert.deepEqual([result.status, result.err], [0, ''], platform)
    assert.equal(fs.realpathSync(result.out.trim()), project.programOf(platform), platform)
  }
})

test('arguments reach the program unchanged, with no shell, and the streams are its own', runOnHost, async (t) => {
  const project = hostProject(t, `printf '%s\\0' "$@" > "$0.args"; echo out; echo err >&2; exit 0`)
  const args = ['a b', '', '$HOME', '*', '"q"', "'", '-x', '--help', 'x;y|z', 'ü日本', '\\']
  const result = await runLauncher(project, args)
  assert.equal(result.status, 0)
  assert.equal(result.out, 'out\n')
  assert.equal(result.err, 'err\n')
  const recorded = fs.readFileSync(`${project.programOf(host)}.args`, 'utf8')
  assert.deepEqual(recorded.split('\0').slice(0, -1), args)
})

test('the exit status is the program’s', runOnHost, async (t) => {
  for (const status of [0, 1, 2, 42, 255]) {
    const project = hostProject(t, `exit ${status}`)
    const result = await runLauncher(project, [])
    assert.deepEqual([result.status, result.signal], [status, null], `status ${status}`)
  }
})

test('a program ended by a signal ends the launcher by that signal', runOnHost, async (t) => {
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP', 'SIGKILL', 'SIGSEGV', 'SIGABRT', 'SIGUSR2']) {
    const project = hostProject(t, `kill -${signal.slice(3)} $$`)
    const result = await runLauncher(project, [])
    assert.deepEqual([result.status, result.signal], [null, signal], signal)
  }
  // Node ignores SIGPIPE, so it cannot end by it: the shell's status for it.
  const project = hostProject(t, 'kill -PIPE $$')
  const result = await runLauncher(project, [])
  assert.deepEqual([result.status, result.signal], [128 + os.constants.signals.SIGPIPE, null])
})

test('a signal sent to the launcher reaches the program, which decides the end', runOnHost, async (t) => {
  for (const signal of ['SIGHUP', 'SIGINT', 'SIGQUIT', 'SIGTERM', 'SIGALRM', 'SIGUSR1', 'SIGUSR2']) {
    // The program says it is ready once its trap is set, then waits in the
    // shell's `wait` (which a trapped signal interrupts) on a reader of the
    // test's pipe: nothing but the signal, or the test's end, ends it.
    const project = hostProject(
      t,
      `trap 'echo "got ${signal}"; kill $reader; exit 7' ${signal.slice(3)}\n` +
        `exec 3<&0\ncat <&3 >/dev/null & reader=$!\necho ready >&2\nwait`,
    )
    const result = await runLauncher(project, [], {
      input: true,
      onSpawn: (child) => onLine(child.stderr, 'ready', () => child.kill(signal)),
    })
    assert.deepEqual(
      [result.out, result.err, result.status, result.signal],
      [`got ${signal}\n`, 'ready\n', 7, null],
      signal,
    )
  }
})

test('a program that cannot be started is reported', runOnHost, async (t) => {
  const project = hostProject(t, 'exit 0')
  fs.chmodSync(project.programOf(host), 0o644)
  const result = await runLauncher(project, [])
  assert.equal(result.status, 1)
  assert.match(result.err, /^mkcomponent: cannot run .*mkcomponent: .*EACCES/)
})
