// Linked into every Windows program of this project.  The C runtime opens
// files and the standard streams in text mode (CR LF and Ctrl-Z translated)
// unless _fmode says otherwise; every file these programs read or write is
// binary, as it is on POSIX systems.  The start-up code of mingw-w64 copies
// this variable into the runtime's default mode before main() runs.
#include <fcntl.h>

#undef _fmode
extern "C" {
int _fmode = _O_BINARY;
}
