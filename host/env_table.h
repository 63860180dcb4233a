// The process environment table that both platform hosts keep: pointers
// to "NAME=value" texts, in order, copied from the inherited environment
// at start.  host_getenv() and host_setenv() work on it (env_table.cc).
#ifndef KESTRA_ENV_TABLE_H
#define KESTRA_ENV_TABLE_H

#include <stddef.h>

#include <vector>

extern std::vector<const char *> env_table;

// Whether the first len bytes of an entry are the name given, as the
// platform compares names: each host defines it.
bool env_name_equal(const char *entry, const char *name, size_t len);

// Index of the entry whose name is the first len bytes of name, or -1.
long env_find(const char *name, size_t len);

// The table as it would stand after host_setenv() of each of the entries,
// in order.  Returns false when there is no memory for it.
bool env_table_after(const char *const *entries, size_t count, std::vector<const char *> *out);

#endif
