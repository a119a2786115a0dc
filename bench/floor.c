/* The floor: the least work a run of `mkcomponent card src/components` needs,
 * in plain C, with no checks and no messages. The same system calls as the
 * job itself:
 *   - one status query for the package root's package.json (the scripts get
 *     the component directory as named from there), in the working
 *     directory, which is the package root here,
 *   - one status query of the component directory and one mkdir,
 *   - the four files (open, one write, close each), with the same bytes,
 *   - two children through posix_spawn (standard input from /dev/null, both
 *     output streams into one pipe), their output read to its end and
 *     printed with one LF, and a wait for each,
 *   - the main index locked and read (open, fstat, flock, a stat to check
 *     that the locked file is still the one at the path, one read) and
 *     replaced while the lock is held: a new file beside it, one write of
 *     the line and the old bytes, fsync (the new index must be on disk
 *     before it replaces the old one), close, rename, then the close that
 *     ends the lock.
 * Usage: floor <absolute path of pnpm>; run in the project's root. */
#define _GNU_SOURCE /* pipe2 */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#define DIRECTORY "src/components/card"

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

static void writeFile(const char* path, const char* bytes, size_t size) {
    const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    write(fd, bytes, size);
    close(fd);
}

static void runPnpm(const char* pnpm, char* script, char* argument) {
    int ends[2];
    pipe2(ends, O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    char* argv[] = {"pnpm", "run", script, argument, NULL};
    pid_t child;
    posix_spawn(&child, pnpm, &actions, NULL, argv, environ);
    close(ends[1]);

    size_t capacity = 64 * 1024, filled = 0;
    char* output = malloc(capacity);
    for (ssize_t got; (got = read(ends[0], output + filled, capacity - filled)) > 0;) {
        filled += (size_t)got;
        if (capacity - filled < 64 * 1024) {
            capacity *= 2;
            output = realloc(output, capacity);
        }
    }
    close(ends[0]);
    int status;
    waitpid(child, &status, 0);
    output[filled++] = '\n';
    write(STDOUT_FILENO, output, filled);
    free(output);
}

static void updateMainIndex(void) {
    const size_t lineSize = sizeof exportLine - 1;
    const int in = open("src/components/index.ts", O_RDONLY | O_CLOEXEC);
    struct stat status, now;
    fstat(in, &status);
    flock(in, LOCK_EX);
    stat("src/components/index.ts", &now);
    char* content = malloc((size_t)status.st_size + 1);
    const ssize_t got = read(in, content, (size_t)status.st_size);

    const int out =
        open("src/components/.index.ts.new", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    struct iovec parts[2] = {{(char*)exportLine, lineSize}, {content, (size_t)got}};
    writev(out, parts, 2);
    fsync(out);
    close(out);
    rename("src/components/.index.ts.new", "src/components/index.ts");
    close(in);
    free(content);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    struct stat status;
    stat("package.json", &status);
    if (stat(DIRECTORY, &status) != 0) {
        mkdir(DIRECTORY, 0755);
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
