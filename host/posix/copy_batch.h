// How many new files kestra-cmd's copy holds before it names them: the
// one number its writer fills batches by and the POSIX host counts the
// room of a copy by, so that the room the check asks for is what the
// copy really takes at its peak.
#ifndef KESTRA_COPY_BATCH_H
#define KESTRA_COPY_BATCH_H

#include <stddef.h>

namespace dos {

// The most files one batch holds (fewer where the open files run out):
// each is written whole beside the file it replaces, and only once the
// batch is placed does each take its name, so that the old one's room
// comes back.
const size_t kCopyBatchFiles = 16384;

} // namespace dos

#endif
