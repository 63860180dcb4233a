// Progress reports to kestra: see progress.h.
#include "progress.h"

#include "test_fifo.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmd {
namespace progress {

namespace {

using Clock = std::chrono::steady_clock;

// The command's start: kestra-cmd runs one command and ends.
const Clock::time_point started = Clock::now();

#ifdef KESTRA_CMD_TEST_PROGRESS
// The test build reports from the first file, so that no test waits a
// second or bets on one.
const Clock::duration kFirstAfter = Clock::duration::zero();
#else
const Clock::duration kFirstAfter = std::chrono::seconds(1);
#endif
const Clock::duration kEvery = std::chrono::milliseconds(100);

// The socket, once looked for: -1 when none was handed over.
int channel = -2;
bool reported = false;
Clock::time_point last;

// The socket that KESTRA_CMD_PROGRESS names, kept from the programs this
// interpreter starts; anything else it names is left alone.
int find_channel() {
    const char *value = std::getenv("KESTRA_CMD_PROGRESS");
    if (value == nullptr || *value < '0' || *value > '9')
        return -1;
    char *end = nullptr;
    long fd = std::strtol(value, &end, 10);
    struct stat st;
    if (*end != '\0' || fd < 3 || fd > 65535 || fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode))
        return -1;
    fcntl(int(fd), F_SETFD, FD_CLOEXEC);
    return int(fd);
}

} // namespace

void copied(size_t done, size_t total, const std::string &dest) {
    if (channel == -2)
        channel = find_channel();
    if (channel < 0)
        return;
    Clock::time_point now = Clock::now();
    if (now - started < kFirstAfter || (reported && now - last < kEvery))
        return;
    std::string record = std::to_string(done) + " " + std::to_string(total) + " " + dest;
    if (send(channel, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL) !=
        ssize_t(record.size()))
        return;
#ifdef KESTRA_CMD_TEST_PROGRESS
    if (!reported) {
        reported = true;
        // The test build stops after its first report, so that a test
        // sees the line at a known point.
        wait_at_test_fifo("KESTRA_CMD_TEST_PROGRESS_PAUSE");
    }
#endif
    reported = true;
    last = now;
}

void finished() {
    if (channel < 0 || !reported)
        return;
    reported = false;
    static const char end[] = "end";
    if (send(channel, end, sizeof end - 1, MSG_NOSIGNAL) != ssize_t(sizeof end - 1))
        return;
    char answer;
    while (recv(channel, &answer, 1, 0) < 0 && errno == EINTR) {
    }
}

} // namespace progress
} // namespace cmd
