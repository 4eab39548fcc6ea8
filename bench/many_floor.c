/* The floor of expanding a collection in one process: for each archive named
 * on the command line, read it whole with 64 KiB reads and write, beside it,
 * a new zero-filled file of the size of its image (from the density in the
 * pass-info byte), with 64 KiB writes: the bytes that one `atrexpand -m`
 * call cannot do without.
 *
 *   bench-many-floor ARCHIVE...
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "write_all.h"

static char block[1 << 16];
static const char zeros[1 << 16];

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        int in = open(argv[i], O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            perror(argv[i]);
            return 1;
        }
        int info = -1;
        for (;;) {
            ssize_t r = read(in, block, sizeof block);
            if (r < 0) {
                perror(argv[i]);
                return 1;
            }
            if (r == 0) break;
            if (info < 0 && r > 1) info = (unsigned char)block[1];
        }
        close(in);
        int density = info < 0 ? 0 : (info >> 4) & 7;
        long size = 16 + (density == 2 ? 720L * 256 : density == 4 ? 1040L * 128 : 720L * 128);

        size_t n = strlen(argv[i]);
        char* image = malloc(n + 5);
        if (!image) return 1;
        memcpy(image, argv[i], n + 1);
        char* dot = strrchr(image, '.');
        strcpy(dot ? dot : image + n, ".atr");
        int out = open(image, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out < 0) {
            perror(image);
            return 1;
        }
        for (long left = size; left > 0; left -= (long)sizeof zeros)
            if ((errno = write_all(out, zeros, left < (long)sizeof zeros ? (size_t)left : sizeof zeros)) != 0) {
                perror(image);
                return 1;
            }
        if (close(out) != 0) return 1;
        free(image);
    }
    return 0;
}
