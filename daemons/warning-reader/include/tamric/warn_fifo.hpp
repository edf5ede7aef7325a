#pragma once

#include <sys/stat.h>

namespace tamric
{

// A FIFO of this process's user that no group or other user may write.
bool isOwnFifo(const struct stat& st);

// Leaves at `path` only such a FIFO: anything else there (a file, a link, a
// FIFO of another user or writable by others) is removed and the FIFO made
// afresh with mode 0644. A failed mkfifo (also when the FIFO is there
// already) prints "create fifo error <path> ".
void prepareFifo(const char* path);

// Opens the FIFO to read for as long as the process runs: it holds a writer
// end as well, so reads wait for data and never end. -1 unless it opened
// such a FIFO (links are not followed).
int openFifo(const char* path);

} // namespace tamric
