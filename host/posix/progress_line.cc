// The progress line of a long copy: see progress_line.h.
#include "progress_line.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace progress {

const char kEntryName[] = "KESTRA_CMD_PROGRESS=";

namespace {

// Writes all of text on standard error; what the terminal does not take
// is lost, as a progress line is no output of the run.
void put(const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

// The terminal's width, or 80 when it does not say.
int columns() {
    struct winsize size;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// Returns to the line's start and clears it.
const char kClear[] = "\r\033[K";

bool is_number(const std::string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

bool can_show() {
    const char *term = getenv("TERM");
    return isatty(STDERR_FILENO) && term != nullptr && *term != '\0' && strcmp(term, "dumb") != 0;
}

bool open(Channel *channel) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    // The interpreter's end is the one descriptor the command inherits.
    if (fcntl(ends[1], F_SETFD, 0) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    channel->ours = ends[0];
    channel->theirs = ends[1];
    channel->shown = false;
    return true;
}

std::string entry(const Channel &channel) {
    return kEntryName + std::to_string(channel.theirs);
}

std::string line_of(const std::string &record, int width) {
    size_t first = record.find(' ');
    size_t second = first == std::string::npos ? first : record.find(' ', first + 1);
    if (second == std::string::npos)
        return std::string();
    std::string done = record.substr(0, first);
    std::string total = record.substr(first + 1, second - first - 1);
    if (!is_number(done) || !is_number(total))
        return std::string();
    std::string dest;
    for (size_t i = second + 1; i < record.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(record[i]);
        if (c >= 0x20 && c != 0x7f)
            dest += record[i];
    }
    std::string line = "Copying into " + dest + ": " + done + " of " + total + " files";
    size_t room = width > 1 ? size_t(width - 1) : 0;
    if (line.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80)
            --cut;
        line.resize(cut);
    }
    return line;
}

bool take(Channel *channel) {
    char record[512];
    ssize_t n = recv(channel->ours, record, sizeof record - 1, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0)
        return false;
    std::string text(record, size_t(n));
    if (text == "end") {
        if (channel->shown)
            put(kClear);
        channel->shown = false;
        char answer = 1;
        return send(channel->ours, &answer, 1, MSG_NOSIGNAL) == 1;
    }
    std::string line = line_of(text, columns());
    if (line.empty())
        return true;
    // The cursor waits at the line's start, so that a message the copy
    // writes meanwhile is written over the line rather than after it.
    put("\r" + line + "\033[K\r");
    channel->shown = true;
    return true;
}

void close(Channel *channel) {
    if (channel->shown)
        put(kClear);
    channel->shown = false;
    if (channel->ours >= 0)
        ::close(channel->ours);
    if (channel->theirs >= 0)
        ::close(channel->theirs);
    channel->ours = channel->theirs = -1;
}

} // namespace progress
