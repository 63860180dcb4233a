// A command's wait and the console's Ctrl-C, on Windows.
#ifndef KESTRA_WINDOWS_STOP_H
#define KESTRA_WINDOWS_STOP_H

// Called before a command is started and after it has ended: while it
// runs, a Ctrl-C or Ctrl-Break is the command's to end by, and once it has
// ended, stop_wait_ends() ends this process by that event, after the
// report that host_on_stop() named.
void stop_wait_begins();
void stop_wait_ends();

#endif
