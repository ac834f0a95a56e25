// Message boxes as one line of text: standard error always, the diagnostic log while a sink
// listens. Nothing waits for a user, so a driver inside a service or a batch job never hangs.
#include "host/message_box.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/locks.h"
#include "util/log.h"

namespace ifx::host {

namespace {

constinit ProcessLock g_capture_lock;
constinit MessageCaptureSlot g_capture;

void write_all(int fd, const std::string &s) {
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

MessageCaptureSlot set_message_capture(MessageCaptureSlot capture) {
    std::lock_guard<ProcessLock> g(g_capture_lock);
    const MessageCaptureSlot previous = g_capture;
    g_capture = capture;
    return previous;
}

void message_box(OwnerWindow owner, std::string_view caption, std::string_view text,
                 std::uint32_t style) {
    if (owner == kQuietOwner) return;
    MessageCaptureSlot capture;
    {
        std::lock_guard<ProcessLock> g(g_capture_lock);
        capture = g_capture;
    }
    if (capture.fn != nullptr) {
        capture.fn(capture.context, caption, text, style);
        return;
    }
    std::string line;
    line.reserve(caption.size() + text.size() + 3);
    line.append(caption).append(": ").append(text).push_back('\n');
    write_all(STDERR_FILENO, line);
    // Before any sink exists the log would write to standard error itself: a second copy.
    if (log_any_sink_open())
        log_printf(LL_ERROR, nullptr, 0, "%.*s: %.*s", static_cast<int>(caption.size()), caption.data(),
                   static_cast<int>(text.size()), text.data());
}

}  // namespace ifx::host
