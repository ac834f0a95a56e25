/*
 * Checks where a message box ends up when there is no window: on standard error, in a capture
 * function set by the caller, in the log, or nowhere for a quiet owner. The capture slot and the
 * log sinks are shared by the whole process, so a test that installs one removes it again before
 * it ends.
 */
#include "host/message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "util/log.h"

namespace {

namespace host = ifx::host;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

struct Shown {
    std::string caption, text;
    std::uint32_t style;
};

// context is the test's own vector. The views are copied into strings, so the records stay valid
// after the call has returned.
void record(void *context, std::string_view caption, std::string_view text, std::uint32_t style) {
    static_cast<std::vector<Shown> *>(context)->push_back({std::string(caption), std::string(text), style});
}

TEST(MessageBoxTest, WritesCaptionAndTextOnceToStandardError) {
    CaptureStderr();
    host::message_box(host::kNoOwner, "Quorvane ODBC", "Unable to initialize the ODBC layer.",
                      host::kMbIconExclamation);
    EXPECT_EQ(GetCapturedStderr(), "Quorvane ODBC: Unable to initialize the ODBC layer.\n");
}

// The quiet owner is tried both with a capture installed and without one, as neither path may let
// the message through.
TEST(MessageBoxTest, QuietOwnerShowsNothing) {
    std::vector<Shown> shown;
    host::set_message_capture({record, &shown});
    CaptureStderr();
    host::message_box(host::kQuietOwner, "Caption", "hidden", host::kMbOk);
    // The slot holds a pointer to the local vector, so it has to be emptied before shown goes out
    // of scope.
    host::set_message_capture({});
    host::message_box(host::kQuietOwner, "Caption", "hidden", host::kMbOk);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_TRUE(shown.empty());
}

TEST(MessageBoxTest, CaptureReceivesMessagesInPlaceOfOutputUntilRemoved) {
    std::vector<Shown> shown;
    // Setting a capture returns the one it replaces; a null function shows that none was installed
    // before.
    EXPECT_EQ(host::set_message_capture({record, &shown}).fn, nullptr);
    CaptureStderr();
    host::message_box(host::kNoOwner, "ODBC Installer Error", "first", host::kMbIconInformation);
    // An arbitrary owner number does not silence the message.
    host::message_box(12345, "Quorvane ODBC", "second", host::kMbIconExclamation);
    const host::MessageCaptureSlot previous = host::set_message_capture({});
    host::message_box(host::kNoOwner, "Quorvane ODBC", "after", host::kMbOk);
    // Only the message sent after the removal reaches standard error; the two captured ones leave
    // no trace there.
    EXPECT_EQ(GetCapturedStderr(), "Quorvane ODBC: after\n");
    EXPECT_EQ(previous.fn, &record);
    EXPECT_EQ(previous.context, &shown);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "ODBC Installer Error");
    EXPECT_EQ(shown[0].text, "first");
    EXPECT_EQ(shown[0].style, host::kMbIconInformation);
    EXPECT_EQ(shown[1].caption, "Quorvane ODBC");
    EXPECT_EQ(shown[1].text, "second");
    EXPECT_EQ(shown[1].style, host::kMbIconExclamation);
}

// Kept at file level because the callback has no parameter through which a test could pass its own
// vector.
std::vector<std::string> g_logged;
void log_into_vector(log_sink *, int, const char *text) { g_logged.emplace_back(text); }

TEST(MessageBoxTest, ReachesTheLogOnlyWhileASinkIsOpen) {
    log_sink *sink = log_sink_new_callbacks(log_into_vector, nullptr, LL_DEBUG, 0xFFFFFFFFu, 0);
    ASSERT_NE(sink, nullptr);
    CaptureStderr();
    host::message_box(host::kNoOwner, "ODBC Installer Error", "while tracing", host::kMbIconInformation);
    // The sink is closed before its memory is freed, and the second message comes after both. It
    // must still reach standard error but no longer the log.
    log_sink_close(sink);
    std::free(sink);
    host::message_box(host::kNoOwner, "ODBC Installer Error", "after the trace", host::kMbIconInformation);
    EXPECT_EQ(GetCapturedStderr(),
              "ODBC Installer Error: while tracing\n"
              "ODBC Installer Error: after the trace\n");
    EXPECT_EQ(g_logged, std::vector<std::string>{"ODBC Installer Error: while tracing\n"});
}

}  // namespace
