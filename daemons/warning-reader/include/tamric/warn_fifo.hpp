#pragma once

#include <sys/stat.h>

namespace tamric
{

// A FIFO of this process's user that no group or other user may read or
// write.
bool isOwnFifo(const struct stat& st);

// Makes `path` name a new FIFO of mode 0600: whatever is there (a file, a
// link, a directory, a FIFO of another user) is moved out of the way and
// removed, and the FIFO, made under a random name, is renamed onto the
// path. False when the path could not be taken.
bool takeFifoPath(const char* path);

// Leaves at `path` only a FIFO of our own: one already there is kept,
// anything else replaced with takeFifoPath (never chmod-ed: who opened it
// already would keep the descriptor). Prints "create fifo error
// <path> " when it keeps one (as mkfifo would fail) or cannot take the path.
void prepareFifo(const char* path);

// Opens the FIFO to read for as long as the process runs: it holds a writer
// end as well, so reads wait for data and never end. -1 unless it opened
// such a FIFO (links are not followed).
int openFifo(const char* path);

// Whether `path` itself (not a link) still names the FIFO open at fd.
bool namesFifo(const char* path, int fd);

} // namespace tamric
