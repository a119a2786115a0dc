/* Times mkcomponent against the floor program, alternating, each run on a
 * freshly prepared project, started directly by this driver so no shell
 * start-up is in the figures.
 *
 * Usage: driver RUNS INDEX_BYTES WORK_DIR PNPM_DIR PROGRAM [FLOOR]
 *        driver prepare INDEX_BYTES PROJECT_DIR
 *        driver version RUNS PROGRAM NODE LAUNCHER
 *   Runs `PROGRAM card src/components` (and `FLOOR PNPM_DIR/pnpm`) RUNS
 *   times each in WORK_DIR/project, a package (it has a package.json, as
 *   every real project has) whose src/components/index.ts holds
 *   INDEX_BYTES bytes of export lines. With BENCH_DD set, a third command
 *   takes turns with them: one `dd` read-and-write pass of that index into
 *   a new file, synced (conv=fsync) as the program syncs its new index. PATH is PNPM_DIR alone, so the
 *   program's pnpm lookup is a single probe. Standard output and standard
 *   error go to /dev/null. A run that fails, or leaves the main index
 *   without the export line in front, stops the driver with status 1.
 *   The second form only prepares such a project, for tracing a run. The
 *   third times `PROGRAM --version` against `NODE LAUNCHER --version`, the
 *   same program started through the npm package's launcher.
 * Prints, per command, the median and spread of the wall time of a run and
 * the peak resident set size of its process tree.
 *
 * Timed runs start through posix_spawn, as cheaply as a start can be. The
 * kernel's peak RSS of a child started that way (vfork) counts the
 * driver's own resident memory, so the peak comes from one more, untimed
 * run per command started by fork, whose child counts only the driver's
 * few private pages (printed as the least a figure can show). */
#define _GNU_SOURCE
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

/* Index lines that never contain the line the run adds. */
static void fillIndexPattern(char* block, size_t size) {
    size_t at = 0;
    for (unsigned item = 0; at < size; ++item) {
        char line[64];
        const int length = snprintf(line, sizeof line, "export * from './item%05u'\n", item);
        for (int i = 0; i < length && at < size; ++i) {
            block[at++] = line[i];
        }
    }
}

static void writeIndex(const char* path, unsigned long long bytes) {
    static char block[64 * 1024];
    static int filled;
    if (!filled) {
        fillIndexPattern(block, sizeof block);
        filled = 1;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        die("open", path);
    }
    for (unsigned long long left = bytes; left > 0;) {
        const size_t now = left < sizeof block ? (size_t)left : sizeof block;
        const ssize_t written = write(fd, block, now);
        if (written <= 0) {
            die("write", path);
        }
        left -= (unsigned long long)written;
    }
    if (close(fd) != 0) {
        die("close", path);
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
}

/* The run must have done the job: the export line in front of the old
 * index, which is otherwise unchanged in size. */
static void checkProject(const char* project, unsigned long long indexBytes, const char* label) {
    char path[4096];
    joinPath(path, sizeof path, project, "src/components/index.ts");
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        die("open", path);
    }
    char head[sizeof exportLine - 1];
    struct stat status;
    const int good = fstat(fd, &status) == 0 &&
                     (unsigned long long)status.st_size == indexBytes + sizeof head &&
                     read(fd, head, sizeof head) == (ssize_t)sizeof head &&
                     memcmp(head, exportLine, sizeof head) == 0;
    close(fd);
    if (!good) {
        errno = 0;
        die("the main index after a run of", label);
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

static double report(struct Command* command, int runs, unsigned long long indexBytes) {
    double* times = command->milliseconds;
    qsort(times, (size_t)runs, sizeof *times, ascending);
    const double median = quantile(times, runs, 0.5);
    const double peak = (double)command->peakKibibytes / 1024.0;
    printf("  %-8s median %9.3f ms   q1..q3 %9.3f .. %9.3f ms   min %9.3f   max %9.3f"
           "   peak RSS %7.2f MiB",
           command->label, median, quantile(times, runs, 0.25), quantile(times, runs, 0.75),
           times[0], times[runs - 1], peak);
    if (indexBytes >= 1024 * 1024) {
        const double mebibytes = (double)indexBytes / (1024.0 * 1024.0);
        printf("   %.3f ms/MiB   peak RSS %.2f x index", median / mebibytes, peak / mebibytes);
    }
    printf("\n");
    return median;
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

/* The launcher's own cost: the start of Node and of the launcher script. */
static int compareLauncher(int runs, char* program, char* node, char* launcher) {
    static char version[] = "--version";
    struct Command commands[2] = {
        {"program", {program, version, NULL, NULL}, NULL, 0},
        {"launcher", {node, launcher, version, NULL}, NULL, 0},
    };
    for (int c = 0; c < 2; ++c) {
        commands[c].milliseconds = calloc((size_t)runs, sizeof *commands[c].milliseconds);
        if (commands[c].milliseconds == NULL) {
            die("calloc", "samples");
        }
    }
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
    const double programMedian = report(&commands[0], runs, 0);
    const double launcherMedian = report(&commands[1], runs, 0);
    printf("  launcher/program (medians): %.1f, the launcher adds %.1f ms\n",
           launcherMedian / programMedian, launcherMedian - programMedian);
    return 0;
}

int main(int argc, char** argv) {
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
    if (argc != 6 && argc != 7) {
        fprintf(stderr, "usage: driver RUNS INDEX_BYTES WORK_DIR PNPM_DIR PROGRAM [FLOOR]\n"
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
                quiet[] = "status=none";
    struct Command commands[3] = {
        {"program", {argv[5], "card", "src/components", NULL}, NULL, 0},
        {"floor", {argc == 7 ? argv[6] : NULL, pnpm, NULL, NULL}, NULL, 0},
        {"dd", {dd, input, output, block, sync, quiet, NULL}, NULL, 0},
    };
    int commandCount = argc == 7 ? 2 : 1;
    if (getenv("BENCH_DD") != NULL) {
        if (commandCount == 1) {
            commands[1] = commands[2];
        }
        ++commandCount;
    }
    for (int c = 0; c < commandCount; ++c) {
        commands[c].milliseconds = calloc((size_t)runs, sizeof *commands[c].milliseconds);
        if (commands[c].milliseconds == NULL) {
            die("calloc", "samples");
        }
    }

    /* ABBA order, so a slow drift of the machine weighs on both alike. */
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
            if (strcmp(command->label, "dd") != 0) {
                checkProject(project, indexBytes, command->label);
            }
        }
    }
    if (chdir("/") != 0) {
        die("chdir", "/");
    }
    removeTree(project);

    const double programMedian = report(&commands[0], runs, indexBytes);
    for (int c = 1; c < commandCount; ++c) {
        const double median = report(&commands[c], runs, indexBytes);
        printf("  program/%s (medians): %.3f\n", commands[c].label, programMedian / median);
    }
    printf("  (peak RSS from one more run each, started by fork; it counts the driver's"
           " private %.2f MiB)\n",
           (double)startedPrivateKibibytes / 1024.0);
    return 0;
}
