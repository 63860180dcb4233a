// The test builds' stops at a known point: a test that wants to act while
// a copy stands at that point makes a FIFO and names it in an environment
// entry; the build opens it there and waits until the test has opened it
// and closed it again, so that nothing bets on timing.
#ifndef KESTRA_CMD_TEST_FIFO_H
#define KESTRA_CMD_TEST_FIFO_H

namespace cmd {

// Waits at the FIFO that the entry named entry names, until its writer has
// closed it; returns at once when there is no such entry or FIFO.
void wait_at_test_fifo(const char *entry);

} // namespace cmd

#endif
