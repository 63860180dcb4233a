// A command's wait and the console's Ctrl-C, on Windows.
#ifndef KESTRA_WINDOWS_STOP_H
#define KESTRA_WINDOWS_STOP_H

// Called before a command is started and after it has ended: a Ctrl-C or
// Ctrl-Break that came before it ends this process before it starts, and
// one that came while it ran (the command's to end by) ends this process
// once it has ended, after the report that host_on_stop() named.
void stop_wait_begins();
void stop_wait_ends();

// Ends the process, after the report, when a Ctrl-C or Ctrl-Break came
// since host_on_stop(); returns when none came.  host_exit() calls it.
void end_if_stopped();

#endif
