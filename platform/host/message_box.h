// Message boxes without a desktop: a message is written, never waited for.
// Each one is written once as "caption: text" to standard error and, while a diagnostic-log
// sink is open, to the log. Tests can capture messages instead.
#pragma once

#include <cstdint>
#include <string_view>

namespace ifx::host {

// Owner-window values: a message owned by kQuietOwner is not shown at all (quiet mode);
// kNoOwner is the "no owner window" setting.
using OwnerWindow = std::intptr_t;
inline constexpr OwnerWindow kQuietOwner = 0;
inline constexpr OwnerWindow kNoOwner = -2;

// Styles, as the callers name them (button and icon bits).
inline constexpr std::uint32_t kMbOk = 0x00000000u;
inline constexpr std::uint32_t kMbIconError = 0x00000010u;
inline constexpr std::uint32_t kMbIconExclamation = 0x00000030u;
inline constexpr std::uint32_t kMbIconInformation = 0x00000040u;

// Shows the message unless the owner is kQuietOwner. Always returns at once.
void message_box(OwnerWindow owner, std::string_view caption, std::string_view text,
                 std::uint32_t style);

// A capture receives every message that would be shown (quiet ones are not) in place of
// standard error and the log. Null restores normal output. Returns the previous capture.
using MessageCapture = void (*)(void *context, std::string_view caption, std::string_view text,
                                std::uint32_t style);
struct MessageCaptureSlot {
    MessageCapture fn = nullptr;
    void *context = nullptr;
};
MessageCaptureSlot set_message_capture(MessageCaptureSlot capture);

}  // namespace ifx::host
