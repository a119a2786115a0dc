/* The pnpm the benchmark runs: it does nothing, so a child costs as little
 * as a child can. Built static, so it does no dynamic loading either.
 *
 * With BENCH_PNPM_PRINT_BYTES set, the format run ("run format:file ...")
 * prints that many bytes instead, to measure capturing a large output. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char block[64 * 1024];

int main(int argc, char** argv) {
    const char* bytes = getenv("BENCH_PNPM_PRINT_BYTES");
    if (bytes == NULL || argc < 3 || strcmp(argv[2], "format:file") != 0) {
        return 0;
    }
    memset(block, 'x', sizeof block);
    for (unsigned long long left = strtoull(bytes, NULL, 10); left > 0;) {
        const size_t now = left < sizeof block ? (size_t)left : sizeof block;
        const ssize_t written = write(STDOUT_FILENO, block, now);
        if (written <= 0) {
            return 1;
        }
        left -= (unsigned long long)written;
    }
    return 0;
}
