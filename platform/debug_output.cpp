#include "platform/debug_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

void OutputDebugStringA(LPCSTR text) {
    if (text == nullptr) return;
    // Read at every call, so a host may redirect the channel while running.
    const char* destination = std::getenv("VELLAAC_DEBUG_OUTPUT");
    if (destination == nullptr || destination[0] == '\0') return;
    const size_t length = std::strlen(text);
    if (length == 0) return;
    if (std::strcmp(destination, "stderr") == 0) {
        [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, text, length);
        return;
    }
    // O_APPEND makes each write land whole at the end, also with writers in
    // other processes.
    const int fd = ::open(destination, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t written = ::write(fd, text, length);
    ::close(fd);
}
