/* Writes all of n bytes to fd, resuming after a short write; -1 on failure.
 * Shared by the benchmark's floors. */
#pragma once

#include <stddef.h>
#include <unistd.h>

static int write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) return -1;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}
