// The test builds' stops at a known point: see test_fifo.h.
#include "test_fifo.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace cmd {

void wait_at_test_fifo(const char *entry) {
    const char *fifo = std::getenv(entry);
    int fd = fifo == nullptr ? -1 : open(fifo, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buf[64];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    }
    close(fd);
}

} // namespace cmd
