/* The floor: the least work a correct run of `mkcomponent card src/components`
 * needs, done the way the program does it, in plain C, with no checks but
 * the ones a correct run cannot skip and no messages:
 *   - one status query for the package root's package.json (the scripts get
 *     the component directory as named from there), in the working
 *     directory, which is the package root here,
 *   - one status query of the component directory and one mkdir,
 *   - the four files (open, one write, close each), with the same bytes,
 *   - two children through posix_spawn (standard input from /dev/null, both
 *     output streams into one 1 MiB pipe), their output read to its end into
 *     pages that mremap extends without copying, printed with one LF, and a
 *     wait for each,
 *   - the main index, relative to its directory held open: opened, locked
 *     (flock), its status taken, and the name checked to be still the file
 *     locked (a run before may have replaced it while this one waited);
 *     read in 1 MiB chunks, each searched for the export line (the last
 *     bytes of a chunk kept in front of the next, for a line across two)
 *     and written on into a copy without a name (O_TMPFILE) in the same
 *     directory behind the line, every 8 MiB handed to the disk
 *     (sync_file_range); the copy given the original's owner and mode,
 *     fsynced, linked to a fresh name (linkat, AT_EMPTY_PATH where allowed,
 *     else through /proc/self/fd), renamed over the index (renameat), the
 *     directory fsynced so that the rename is on the disk too, then the
 *     closes, the last of which ends the lock.
 * What the benchmark's index does not have, the floor does not look for
 * (extended attributes, inode flags, other links, a file capability): that
 * and the messages are the program's own cost.
 *
 * Usage: floor <absolute path of pnpm>; run in the project's root. */
#define _GNU_SOURCE /* pipe2, O_TMPFILE, mremap, sync_file_range */
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#define DIRECTORY "src/components/card"
#define CHUNK (1024 * 1024)
#define WRITEBACK_STEP (8ULL << 20)

static const char source[] = "import React from 'react'\n"
                             "import s from './card.module.scss'\n"
                             "export type CardProps = {}\n"
                             "\n"
                             "export const Card: React.FC<CardProps> = ({}) => {\n"
                             "  return <div className={s.container}>Card</div>\n"
                             "}\n";
static const char styleModule[] = ".container {\n"
                                  "  // styles go here\n"
                                  "}";
static const char componentIndex[] = "export * from './card'";
static const char story[] = "import type { Meta, StoryObj } from '@storybook/react'\n"
                            "import { Card } from './'\n"
                            "\n"
                            "const meta = {\n"
                            "  component: Card,\n"
                            "  tags: ['autodocs'],\n"
                            "  title: 'Components/Card',\n"
                            "} satisfies Meta<typeof Card>\n"
                            "\n"
                            "export default meta\n"
                            "type Story = StoryObj<typeof meta>\n"
                            "\n"
                            "export const Default: Story = {\n"
                            "  args: {},\n"
                            "}\n";
static const char exportLine[] = "export * from './card'\n";
#define LINE_SIZE (sizeof exportLine - 1)
/* The search looks for the line without its LF, as the program does. */
#define TEXT_SIZE (LINE_SIZE - 1)

static void fail(void) {
    _exit(1);
}

static void writeFile(const char* path, const char* bytes, size_t size) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, bytes, size) != (ssize_t)size || close(fd) != 0) {
        fail();
    }
}

static void runPnpm(const char* pnpm, char* script, char* argument) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        fail();
    }
    fcntl(ends[1], F_SETPIPE_SZ, 1024 * 1024);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    char* argv[] = {"pnpm", "run", script, argument, NULL};
    pid_t child;
    if (posix_spawn(&child, pnpm, &actions, NULL, argv, environ) != 0) {
        fail();
    }
    close(ends[1]);

    size_t capacity = 64 * 1024, filled = 0;
    char* output = mmap(NULL, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (output == MAP_FAILED) {
        fail();
    }
    for (ssize_t got; (got = read(ends[0], output + filled, capacity - filled)) > 0;) {
        filled += (size_t)got;
        if (filled == capacity) {
            output = mremap(output, capacity, capacity * 4, MREMAP_MAYMOVE);
            if (output == MAP_FAILED) {
                fail();
            }
            capacity *= 4;
        }
    }
    close(ends[0]);
    int status;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail();
    }
    output[filled++] = '\n';
    write(STDOUT_FILENO, output, filled);
    munmap(output, capacity);
}

typedef uint8_t Lanes __attribute__((vector_size(32)));
typedef uint64_t LaneWords __attribute__((vector_size(32)));

/* The program's search: 32 starts at a time kept where the first and the
 * last byte are the text's, those compared whole (Wojciech Muła's generic
 * SIMD search); with 32-byte vectors on a machine with AVX2. */
static inline __attribute__((always_inline)) int containsIn(const char* bytes, size_t size,
                                                            const char* text, size_t length) {
    if (size < length) {
        return 0;
    }
    const size_t starts = size - length + 1;
    const Lanes first = (uint8_t)text[0] - (Lanes){0};
    const Lanes last = (uint8_t)text[length - 1] - (Lanes){0};
    size_t start = 0;
    for (; start + sizeof(Lanes) <= starts; start += sizeof(Lanes)) {
        Lanes head, tail;
        memcpy(&head, bytes + start, sizeof head);
        memcpy(&tail, bytes + start + length - 1, sizeof tail);
        const LaneWords matches = (LaneWords)((head == first) & (tail == last));
        if ((matches[0] | matches[1] | matches[2] | matches[3]) == 0) {
            continue;
        }
        for (int word = 0; word < 4; ++word) {
            for (uint64_t set = matches[word] & 0x8080808080808080ULL; set != 0; set &= set - 1) {
                const size_t at = start + (size_t)word * 8 + (size_t)__builtin_ctzll(set) / 8;
                if (memcmp(bytes + at, text, length) == 0) {
                    return 1;
                }
            }
        }
    }
    for (; start < starts; ++start) {
        if (memcmp(bytes + start, text, length) == 0) {
            return 1;
        }
    }
    return 0;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) static int containsWide(const char* bytes, size_t size,
                                                        const char* text, size_t length) {
    return containsIn(bytes, size, text, length);
}
#endif

static int containsBaseline(const char* bytes, size_t size, const char* text, size_t length) {
    return containsIn(bytes, size, text, length);
}

static int contains(const char* bytes, size_t size, const char* text, size_t length) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        return containsWide(bytes, size, text, length);
    }
#endif
    return containsBaseline(bytes, size, text, length);
}

/* The whole of a piece at an offset, continuing short writes. */
static void writeAt(int file, const struct iovec* parts, int count, off_t at) {
    struct iovec left[2];
    memcpy(left, parts, (size_t)count * sizeof *parts);
    int first = 0;
    while (first < count) {
        const ssize_t written = pwritev(file, left + first, count - first, at);
        if (written <= 0) {
            fail();
        }
        at += written;
        for (size_t done = (size_t)written; first < count && done > 0;) {
            const size_t now = done < left[first].iov_len ? done : left[first].iov_len;
            left[first].iov_base = (char*)left[first].iov_base + now;
            left[first].iov_len -= now;
            done -= now;
            if (left[first].iov_len == 0) {
                ++first;
            }
        }
    }
}

/* A fresh name for the copy, which it bears only between its link and
 * the rename. */
static void linkCopy(int copy, int directory, char* name) {
    char procEntry[64];
    snprintf(procEntry, sizeof procEntry, "/proc/self/fd/%d", copy);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        snprintf(name, 32, ".mkcomponent-%06x",
                 ((unsigned)getpid() * 2654435761U + attempt) & 0xffffffU);
        if (linkat(copy, "", directory, name, AT_EMPTY_PATH) == 0 ||
            ((errno == ENOENT || errno == EPERM) &&
             linkat(AT_FDCWD, procEntry, directory, name, AT_SYMLINK_FOLLOW) == 0)) {
            return;
        }
        if (errno != EEXIST) {
            fail();
        }
    }
    fail();
}

/* Each chunk is read to a page boundary, as the program's buffer is, with
 * room before it for the bytes kept from the chunk before: a read into an
 * unaligned buffer copies more slowly. */
#define PAGE 4096
static char buffer[PAGE + CHUNK] __attribute__((aligned(PAGE)));

static void updateMainIndex(void) {
    const int directory = open("src/components", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int index = openat(directory, "index.ts", O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat status, now;
    if (directory < 0 || index < 0 || flock(index, LOCK_EX) != 0 || fstat(index, &status) != 0 ||
        fstatat(directory, "index.ts", &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != status.st_dev || now.st_ino != status.st_ino) {
        fail();
    }
    const int copy = openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (copy < 0) {
        fail();
    }

    /* The chunk goes to buffer + PAGE, the last bytes of the one before
     * just in front of it. */
    char* const chunk = buffer + PAGE;
    const size_t tailSize = TEXT_SIZE - 1;
    size_t kept = 0;
    off_t readAt = 0, writebackFrom = 0;
    for (;;) {
        const ssize_t got = pread(index, chunk, CHUNK, readAt);
        if (got < 0) {
            fail();
        }
        if (got == 0) {
            break;
        }
        const char* searched = chunk - kept;
        if (contains(searched, kept + (size_t)got, exportLine, TEXT_SIZE)) {
            _exit(0); /* already there: nothing to change; the copy goes with the exit */
        }
        struct iovec parts[2] = {{(char*)exportLine, LINE_SIZE}, {chunk, (size_t)got}};
        const int first = readAt == 0 ? 0 : 1;
        writeAt(copy, parts + first, 2 - first, first == 0 ? 0 : (off_t)LINE_SIZE + readAt);
        readAt += got;
        const off_t written = (off_t)LINE_SIZE + readAt;
        if ((unsigned long long)(written - writebackFrom) >= WRITEBACK_STEP) {
            sync_file_range(copy, writebackFrom, written - writebackFrom, SYNC_FILE_RANGE_WRITE);
            writebackFrom = written;
        }
        kept = (size_t)got < tailSize ? (size_t)got : tailSize;
        memmove(chunk - kept, chunk + got - kept, kept);
    }
    if (readAt == 0) {
        const struct iovec line = {(char*)exportLine, LINE_SIZE};
        writeAt(copy, &line, 1, 0);
    }

    char name[32];
    if (fchown(copy, status.st_uid, status.st_gid) != 0 ||
        fchmod(copy, status.st_mode & 07777) != 0 || fsync(copy) != 0) {
        fail();
    }
    linkCopy(copy, directory, name);
    if (renameat(directory, name, directory, "index.ts") != 0 || fsync(directory) != 0) {
        fail();
    }
    if (close(copy) != 0 || close(index) != 0 || close(directory) != 0) {
        fail();
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    struct stat status;
    if (stat("package.json", &status) != 0) {
        return 1;
    }
    if (stat(DIRECTORY, &status) != 0 && mkdir(DIRECTORY, 0755) != 0) {
        return 1;
    }
    writeFile(DIRECTORY "/card.tsx", source, sizeof source - 1);
    writeFile(DIRECTORY "/card.module.scss", styleModule, sizeof styleModule - 1);
    writeFile(DIRECTORY "/index.ts", componentIndex, sizeof componentIndex - 1);
    writeFile(DIRECTORY "/card.stories.tsx", story, sizeof story - 1);
    runPnpm(argv[1], "format:file", DIRECTORY);
    runPnpm(argv[1], "lint:file", DIRECTORY "/**");
    updateMainIndex();
    return 0;
}
