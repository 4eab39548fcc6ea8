/* The floor a conversion is measured against: one process that copies the
 * archive to a new file and writes a zero-filled file of the image's size,
 * with 64 KiB reads and writes.
 *
 *   bench-floor ARCHIVE COPY IMAGE IMAGE_SIZE [WRITES SIZE]
 *
 * With WRITES and SIZE it then writes WRITES blocks of SIZE bytes into the
 * image, each with its own positioned write, one after another through the
 * sector area: what a converter that writes every sector straight to the
 * file cannot do without.
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "write_all.h"

static char block[1 << 16];

int main(int argc, char** argv) {
    if (argc != 5 && argc != 7) {
        fprintf(stderr, "usage: bench-floor ARCHIVE COPY IMAGE IMAGE_SIZE [WRITES SIZE]\n");
        return 2;
    }
    int in = open(argv[1], O_RDONLY | O_CLOEXEC);
    int copy = open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (in < 0 || copy < 0) {
        perror("bench-floor");
        return 1;
    }
    for (;;) {
        ssize_t r = read(in, block, sizeof block);
        if (r < 0) {
            perror("bench-floor: read");
            return 1;
        }
        if (r == 0) break;
        if ((errno = write_all(copy, block, (size_t)r)) != 0) {
            perror("bench-floor: write");
            return 1;
        }
    }
    if (close(in) != 0 || close(copy) != 0) return 1;

    int image = open(argv[3], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (image < 0) {
        perror("bench-floor");
        return 1;
    }
    memset(block, 0, sizeof block);
    unsigned long image_size = strtoul(argv[4], NULL, 10), left = image_size;
    while (left > 0) {
        size_t n = left < sizeof block ? (size_t)left : sizeof block;
        if ((errno = write_all(image, block, n)) != 0) {
            perror("bench-floor: write");
            return 1;
        }
        left -= n;
    }
    if (argc == 7) {
        unsigned long writes = strtoul(argv[5], NULL, 10), size = strtoul(argv[6], NULL, 10);
        unsigned long places = size > 0 && image_size > 16 ? (image_size - 16) / size : 0;
        for (unsigned long i = 0; i < writes && places > 0; ++i)
            if (pwrite(image, block, size, (off_t)(16 + size * (i % places))) != (ssize_t)size) {
                perror("bench-floor: pwrite");
                return 1;
            }
    }
    return close(image) == 0 ? 0 : 1;
}
