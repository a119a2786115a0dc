/* Times mkcomponent against the floor program in interleaved pairs, each run
 * on a freshly prepared project, started directly by this driver so no
 * shell start-up is in the figures.
 *
 * Usage: driver RUNS INDEX_BYTES WORK_DIR PNPM_DIR PROGRAM FLOOR
 *        driver prepare INDEX_BYTES PROJECT_DIR
 *        driver version RUNS PROGRAM NODE LAUNCHER
 *   Runs `PROGRAM card src/components` and `FLOOR PNPM_DIR/pnpm` RUNS
 *   times each, in turns, in WORK_DIR/project, a package (it has a
 *   package.json, as every real project has) whose src/components/index.ts
 *   holds INDEX_BYTES bytes of export lines, written and synced before the
 *   run so that no writeback of it is in the figures. With BENCH_DD set, a
 *   third command takes its turn with them: one `dd` read-and-write pass of
 *   that index into a new file, synced (conv=fsync) as the program syncs
 *   its new index: the physical reference. PATH is PNPM_DIR alone, so the
 *   program's pnpm lookup is a single probe. Standard output and standard
 *   error go to /dev/null.
 *   After every run of the program or the floor, the project must hold
 *   exactly what a correct run leaves: the main index byte for byte the
 *   export line and the old content, with the old mode and owner and no
 *   other file beside it, and the component's four files byte for byte the
 *   same as after every other run. A run that fails, or leaves anything
 *   else, stops the driver with status 1.
 *   The second form only prepares such a project, for tracing a run. The
 *   third times `PROGRAM --version` against `NODE LAUNCHER --version`, the
 *   same program started through the npm package's launcher.
 *   With BENCH_TABLE set, the first form also adds a Markdown row of its
 *   figures, for the case named in BENCH_CASE, to the file it names.
 * Prints, per command, the median and spread of the wall time of a run and
 * the peak resident set size of its process tree; then, per pair of runs
 * taken one after the other, the ratio of their times: the median and
 * quartiles of those ratios, which a slow drift of the machine moves less
 * than a ratio of two medians.
 *
 * Timed runs start through posix_spawn, as cheaply as a start can be. The
 * kernel's peak RSS of a child started that way (vfork) counts the
 * driver's own resident memory, so the peak comes from one more, untimed
 * run per command started by fork, whose child counts only the driver's
 * few private pages (printed as the least a figure can show). */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static const char exportLine[] = "export * from './card'\n";
#define LINE_SIZE (sizeof exportLine - 1)

struct Command {
    const char* label;
    char* argv[7];
    double* milliseconds; /* one per timed run */
    long peakKibibytes;
};

static void die(const char* what, const char* detail) {
    fprintf(stderr, "driver: %s %s: %s\n", what, detail, errno != 0 ? strerror(errno) : "failed");
    exit(1);
}

static void joinPath(char* out, size_t size, const char* left, const char* right) {
    if ((size_t)snprintf(out, size, "%s/%s", left, right) >= size) {
        errno = ENAMETOOLONG;
        die("path", right);
    }
}

/* The index repeats this block: lines that never contain the line the run
 * adds. */
static char pattern[64 * 1024];

static void fillIndexPattern(void) {
    size_t at = 0;
    for (unsigned item = 0; at < sizeof pattern; ++item) {
        char line[64];
        const int length = snprintf(line, sizeof line, "export * from './item%05u'\n", item);
        for (int i = 0; i < length && at < sizeof pattern; ++i) {
            pattern[at++] = line[i];
        }
    }
}

static void writeIndex(const char* path, unsigned long long bytes) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        die("open", path);
    }
    for (unsigned long long left = bytes; left > 0;) {
        const size_t now = left < sizeof pattern ? (size_t)left : sizeof pattern;
        const ssize_t written = write(fd, pattern, now);
        if (written <= 0) {
            die("write", path);
        }
        left -= (unsigned long long)written;
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        die("sync", path);
    }
}

static void writeText(const char* path, const char* text) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const size_t size = strlen(text);
    if (fd < 0 || write(fd, text, size) != (ssize_t)size || close(fd) != 0) {
        die("write", path);
    }
}

static int removeEntry(const char* path, const struct stat* status, int type, struct FTW* walk) {
    (void)status;
    (void)type;
    (void)walk;
    return remove(path);
}

static void removeTree(const char* path) {
    if (nftw(path, removeEntry, 16, FTW_DEPTH | FTW_PHYS) != 0 && errno != ENOENT) {
        die("remove", path);
    }
}

/* A fresh project, on the disk: what the last run freed and what this one
 * wrote is settled before the next run is timed. */
static void prepareProject(const char* project, unsigned long long indexBytes) {
    char path[4096];
    removeTree(project);
    if (mkdir(project, 0755) != 0) {
        die("mkdir", project);
    }
    joinPath(path, sizeof path, project, "package.json");
    writeText(path, "{\"name\": \"bench\", \"private\": true}\n");
    joinPath(path, sizeof path, project, "src");
    if (mkdir(path, 0755) != 0) {
        die("mkdir", path);
    }
    joinPath(path, sizeof path, project, "src/components");
    if (mkdir(path, 0755) != 0) {
        die("mkdir", path);
    }
    joinPath(path, sizeof path, project, "src/components/index.ts");
    writeIndex(path, indexBytes);
    const int fd = open(project, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || syncfs(fd) != 0 || close(fd) != 0) {
        die("syncfs", project);
    }
}

static void failCheck(const char* label, const char* what) {
    errno = 0;
    char detail[256];
    snprintf(detail, sizeof detail, "%s: %s", label, what);
    die("the project after a run of", detail);
}

/* The names in a directory, sorted, joined by '/'. */
static void namesIn(const char* path, char* out, size_t size) {
    struct dirent** entries;
    const int count = scandir(path, &entries, NULL, alphasort);
    if (count < 0) {
        die("scandir", path);
    }
    out[0] = '\0';
    for (int i = 0; i < count; ++i) {
        if (strcmp(entries[i]->d_name, ".") != 0 && strcmp(entries[i]->d_name, "..") != 0) {
            strncat(out, entries[i]->d_name, size - strlen(out) - 2);
            strcat(out, "/");
        }
        free(entries[i]);
    }
    free(entries);
}

/* The export line, then the old content, byte for byte. */
static void checkMainIndex(const char* path, unsigned long long indexBytes, const char* label) {
    static char bytes[sizeof pattern];
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) {
        die("open", path);
    }
    if ((status.st_mode & 07777) != 0644 || status.st_uid != getuid() || status.st_nlink != 1 ||
        (unsigned long long)status.st_size != LINE_SIZE + indexBytes) {
        failCheck(label, "the main index's mode, owner, links or size changed");
    }
    if (read(fd, bytes, LINE_SIZE) != (ssize_t)LINE_SIZE ||
        memcmp(bytes, exportLine, LINE_SIZE) != 0) {
        failCheck(label, "the main index does not begin with the export line");
    }
    /* Each read ends where the pattern repeats, to be compared in one. */
    unsigned long long at = 0; /* of the old content */
    for (ssize_t got;; at += (unsigned long long)got) {
        const size_t inPattern = (size_t)(at % sizeof pattern);
        got = read(fd, bytes, sizeof pattern - inPattern);
        if (got <= 0) {
            break;
        }
        if (memcmp(bytes, pattern + inPattern, (size_t)got) != 0) {
            failCheck(label, "the main index is not the line and the old content");
        }
    }
    close(fd);
    if (at != indexBytes) {
        failCheck(label, "the main index reads short");
    }
}

/* The component's files, as the first run made them: every later run's
 * must be the same, whichever command made them. */
static char* referenceFiles;
static size_t referenceSize;

static void checkComponent(const char* project, const char* label) {
    static const char* files[] = {"card.tsx", "card.module.scss", "index.ts", "card.stories.tsx"};
    static char all[64 * 1024];
    size_t size = 0;
    char path[4096], names[1024];
    joinPath(path, sizeof path, project, "src/components/card");
    namesIn(path, names, sizeof names);
    if (strcmp(names, "card.module.scss/card.stories.tsx/card.tsx/index.ts/") != 0) {
        failCheck(label, "the component's directory holds other files");
    }
    for (size_t f = 0; f < sizeof files / sizeof *files; ++f) {
        char file[4200];
        joinPath(file, sizeof file, path, files[f]);
        const int fd = open(file, O_RDONLY | O_CLOEXEC);
        ssize_t got;
        if (fd < 0 || (got = read(fd, all + size, sizeof all - size - 1)) < 0) {
            die("read", file);
        }
        close(fd);
        size += (size_t)got;
        all[size++] = '\0';
    }
    if (referenceFiles == NULL) {
        referenceFiles = malloc(size);
        if (referenceFiles == NULL) {
            die("malloc", "reference");
        }
        memcpy(referenceFiles, all, size);
        referenceSize = size;
    } else if (size != referenceSize || memcmp(all, referenceFiles, size) != 0) {
        failCheck(label, "the component's files differ from another run's");
    }
}

static void checkProject(const char* project, unsigned long long indexBytes, const char* label) {
    char path[4096], names[1024];
    joinPath(path, sizeof path, project, "src/components");
    namesIn(path, names, sizeof names);
    if (strcmp(names, "card/index.ts/") != 0) {
        failCheck(label, "the index's directory holds other files (a copy left behind?)");
    }
    joinPath(path, sizeof path, project, "src/components/index.ts");
    checkMainIndex(path, indexBytes, label);
    checkComponent(project, label);
}

static void checkDdCopy(const char* project, unsigned long long indexBytes) {
    char path[4096];
    struct stat status;
    joinPath(path, sizeof path, project, "src/components/index.dd");
    if (stat(path, &status) != 0 || (unsigned long long)status.st_size != indexBytes) {
        failCheck("dd", "the copy is not the index's size");
    }
}

/* The driver's private memory, which a forked child starts with. */
static long ownAnonymousKibibytes(void) {
    FILE* status = fopen("/proc/self/status", "re");
    long kibibytes = 0;
    char line[256];
    while (status != NULL && fgets(line, sizeof line, status) != NULL) {
        if (sscanf(line, "RssAnon: %ld kB", &kibibytes) == 1) {
            break;
        }
    }
    if (status != NULL) {
        fclose(status);
    }
    return kibibytes;
}

static long startedPrivateKibibytes;

static void waitForSuccess(pid_t child, const struct Command* command, struct rusage* usage) {
    int status;
    while (wait4(child, &status, 0, usage) < 0) {
        if (errno != EINTR) {
            die("wait4", command->argv[0]);
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        errno = 0;
        die("a run of", command->label);
    }
}

static double timedRun(const struct Command* command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child;
    const int error = posix_spawn(&child, command->argv[0], &actions, NULL, command->argv, environ);
    if (error != 0) {
        errno = error;
        die("posix_spawn", command->argv[0]);
    }
    struct rusage usage;
    waitForSuccess(child, command, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    posix_spawn_file_actions_destroy(&actions);
    return (double)(end.tv_sec - start.tv_sec) * 1e3 + (double)(end.tv_nsec - start.tv_nsec) / 1e6;
}

static long peakOfARun(const struct Command* command) {
    const long own = ownAnonymousKibibytes();
    if (own > startedPrivateKibibytes) {
        startedPrivateKibibytes = own;
    }
    const pid_t child = fork();
    if (child < 0) {
        die("fork", command->argv[0]);
    }
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execve(command->argv[0], command->argv, environ);
        _exit(127);
    }
    struct rusage usage;
    waitForSuccess(child, command, &usage);
    return usage.ru_maxrss;
}

static int ascending(const void* left, const void* right) {
    const double a = *(const double*)left;
    const double b = *(const double*)right;
    return (a > b) - (a < b);
}

/* Of sorted values. */
static double quantile(const double* sorted, int count, double q) {
    const double at = q * (count - 1);
    const int low = (int)at;
    const int high = low + 1 < count ? low + 1 : low;
    return sorted[low] + (at - low) * (sorted[high] - sorted[low]);
}

static void reportTimes(const struct Command* command, int runs, unsigned long long indexBytes) {
    double* times = malloc((size_t)runs * sizeof *times);
    if (times == NULL) {
        die("malloc", "times");
    }
    memcpy(times, command->milliseconds, (size_t)runs * sizeof *times);
    qsort(times, (size_t)runs, sizeof *times, ascending);
    const double median = quantile(times, runs, 0.5);
    const double peak = (double)command->peakKibibytes / 1024.0;
    printf("  %-8s median %9.3f ms   q1..q3 %9.3f .. %9.3f ms   min %9.3f   max %9.3f"
           "   peak RSS %7.2f MiB",
           command->label, median, quantile(times, runs, 0.25), quantile(times, runs, 0.75),
           times[0], times[runs - 1], peak);
    if (indexBytes >= 1024 * 1024) {
        printf("   %.3f ms/MiB", median / ((double)indexBytes / (1024.0 * 1024.0)));
    }
    printf("\n");
    free(times);
}

struct Ratio {
    double median, low, high;
};

/* The ratio of each pair's two times: its median and quartiles. */
static struct Ratio reportRatio(const struct Command* top, const struct Command* bottom, int runs) {
    double* ratios = malloc((size_t)runs * sizeof *ratios);
    if (ratios == NULL) {
        die("malloc", "ratios");
    }
    for (int run = 0; run < runs; ++run) {
        ratios[run] = top->milliseconds[run] / bottom->milliseconds[run];
    }
    qsort(ratios, (size_t)runs, sizeof *ratios, ascending);
    const struct Ratio ratio = {quantile(ratios, runs, 0.5), quantile(ratios, runs, 0.25),
                                quantile(ratios, runs, 0.75)};
    printf("  %s/%s, per pair: median %.3f   q1..q3 %.3f .. %.3f   (%d pairs)\n", top->label,
           bottom->label, ratio.median, ratio.low, ratio.high, runs);
    free(ratios);
    return ratio;
}

static double medianOf(const struct Command* command, int runs) {
    double* times = malloc((size_t)runs * sizeof *times);
    if (times == NULL) {
        die("malloc", "times");
    }
    memcpy(times, command->milliseconds, (size_t)runs * sizeof *times);
    qsort(times, (size_t)runs, sizeof *times, ascending);
    const double median = quantile(times, runs, 0.5);
    free(times);
    return median;
}

/* With BENCH_TABLE naming a file, one Markdown row for the case named by
 * BENCH_CASE is added to it. */
static void addTableRow(const struct Command* commands, int commandCount, int runs,
                        struct Ratio toFloor, struct Ratio toDd) {
    const char* table = getenv("BENCH_TABLE");
    if (table == NULL) {
        return;
    }
    FILE* file = fopen(table, "ae");
    if (file == NULL) {
        die("open", table);
    }
    const char* name = getenv("BENCH_CASE");
    fprintf(file, "| %s | %d | %.2f / %.2f | %.3f (%.3f-%.3f) |", name != NULL ? name : "?", runs,
            medianOf(&commands[0], runs), medianOf(&commands[1], runs), toFloor.median, toFloor.low,
            toFloor.high);
    if (commandCount == 3) {
        fprintf(file, " %.2f | %.3f (%.3f-%.3f) |", medianOf(&commands[2], runs), toDd.median,
                toDd.low, toDd.high);
    } else {
        fprintf(file, " | |");
    }
    fprintf(file, " %.2f / %.2f |\n", (double)commands[0].peakKibibytes / 1024.0,
            (double)commands[1].peakKibibytes / 1024.0);
    fclose(file);
}

static unsigned long long parseCount(const char* text, const char* what) {
    char* end;
    errno = 0;
    const unsigned long long value = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || end == text) {
        errno = 0;
        die(what, text);
    }
    return value;
}

static void allocateSamples(struct Command* commands, int count, int runs) {
    for (int c = 0; c < count; ++c) {
        commands[c].milliseconds = calloc((size_t)runs, sizeof *commands[c].milliseconds);
        if (commands[c].milliseconds == NULL) {
            die("calloc", "samples");
        }
    }
}

/* The launcher's own cost: the start of Node and of the launcher script. */
static int compareLauncher(int runs, char* program, char* node, char* launcher) {
    static char version[] = "--version";
    struct Command commands[2] = {
        {"program", {program, version, NULL, NULL}, NULL, 0},
        {"launcher", {node, launcher, version, NULL}, NULL, 0},
    };
    allocateSamples(commands, 2, runs);
    for (int run = 0; run <= runs; ++run) {
        for (int step = 0; step < 2; ++step) {
            struct Command* command = &commands[(run % 2 == 0) ? step : 1 - step];
            if (run < runs) {
                command->milliseconds[run] = timedRun(command);
            } else {
                command->peakKibibytes = peakOfARun(command);
            }
        }
    }
    reportTimes(&commands[0], runs, 0);
    reportTimes(&commands[1], runs, 0);
    reportRatio(&commands[1], &commands[0], runs);
    return 0;
}

int main(int argc, char** argv) {
    fillIndexPattern();
    if (argc == 4 && strcmp(argv[1], "prepare") == 0) {
        prepareProject(argv[3], parseCount(argv[2], "index bytes"));
        return 0;
    }
    if (argc == 6 && strcmp(argv[1], "version") == 0) {
        const int runs = (int)parseCount(argv[2], "runs");
        if (runs < 1) {
            fprintf(stderr, "driver: RUNS must be positive\n");
            return 2;
        }
        return compareLauncher(runs, argv[3], argv[4], argv[5]);
    }
    if (argc != 7) {
        fprintf(stderr, "usage: driver RUNS INDEX_BYTES WORK_DIR PNPM_DIR PROGRAM FLOOR\n"
                        "       driver prepare INDEX_BYTES PROJECT_DIR\n"
                        "       driver version RUNS PROGRAM NODE LAUNCHER\n");
        return 2;
    }
    const int runs = (int)parseCount(argv[1], "runs");
    const unsigned long long indexBytes = parseCount(argv[2], "index bytes");
    const char* workDirectory = argv[3];
    const char* pnpmDirectory = argv[4];
    if (runs < 1 || workDirectory[0] != '/' || pnpmDirectory[0] != '/') {
        fprintf(stderr, "driver: RUNS must be positive and the directories absolute\n");
        return 2;
    }
    char project[4096], pnpm[4096];
    joinPath(project, sizeof project, workDirectory, "project");
    joinPath(pnpm, sizeof pnpm, pnpmDirectory, "pnpm");
    if (setenv("PATH", pnpmDirectory, 1) != 0) {
        die("setenv", "PATH");
    }

    static char dd[] = "/bin/dd", input[] = "if=src/components/index.ts",
                output[] = "of=src/components/index.dd", block[] = "bs=1M", sync[] = "conv=fsync",
                quiet[] = "status=none", card[] = "card", components[] = "src/components";
    struct Command commands[3] = {
        {"program", {argv[5], card, components, NULL}, NULL, 0},
        {"floor", {argv[6], pnpm, NULL}, NULL, 0},
        {"dd", {dd, input, output, block, sync, quiet, NULL}, NULL, 0},
    };
    const int commandCount = getenv("BENCH_DD") != NULL ? 3 : 2;
    allocateSamples(commands, commandCount, runs);

    /* In turns, the order reversed every other round (ABBA), so that a slow
     * drift of the machine weighs on each command alike; the round after
     * the last measures peak memory. */
    for (int run = 0; run <= runs; ++run) {
        for (int step = 0; step < commandCount; ++step) {
            struct Command* command = &commands[(run % 2 == 0) ? step : commandCount - 1 - step];
            prepareProject(project, indexBytes);
            if (chdir(project) != 0) {
                die("chdir", project);
            }
            if (run < runs) {
                command->milliseconds[run] = timedRun(command);
            } else {
                command->peakKibibytes = peakOfARun(command);
            }
            if (command == &commands[2]) {
                checkDdCopy(project, indexBytes);
            } else {
                checkProject(project, indexBytes, command->label);
            }
        }
    }
    if (chdir("/") != 0) {
        die("chdir", "/");
    }
    removeTree(project);

    for (int c = 0; c < commandCount; ++c) {
        reportTimes(&commands[c], runs, indexBytes);
    }
    const struct Ratio toFloor = reportRatio(&commands[0], &commands[1], runs);
    struct Ratio toDd = {0, 0, 0};
    if (commandCount == 3) {
        toDd = reportRatio(&commands[0], &commands[2], runs);
        reportRatio(&commands[1], &commands[2], runs);
    }
    addTableRow(commands, commandCount, runs, toFloor, toDd);
    printf("  (peak RSS from one more run each, started by fork; it counts the driver's"
           " private %.2f MiB)\n",
           (double)startedPrivateKibibytes / 1024.0);
    return 0;
}
