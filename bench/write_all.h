/* Writes all of n bytes to fd, resuming after a short write. Returns 0, or
 * the errno value of the failure (EIO for a write that takes nothing), as
 * the programs' platform calls do; the floors give it to perror through
 * errno. Shared by the benchmark's floors. */
#pragma once

#include <errno.h>
#include <stddef.h>
#include <unistd.h>

static int write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) return errno ? errno : EIO;
        if (w == 0) return EIO;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}
