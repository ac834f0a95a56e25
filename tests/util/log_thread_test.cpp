/*
 * Runs eight threads that log through one sink onto a temporary file, then reads the file back to
 * see that no line was torn or lost and that the date was written once. The threads are joined and
 * the sink closed before reading, and the sink leaves the stream open for that purpose.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "util/log.h"

// Many threads log at once through the day-line sink that the driver puts on its trace file.

namespace {

std::vector<std::string> read_lines(FILE *f) {
    rewind(f);
    std::vector<std::string> lines;
    char buf[4096];
    while (fgets(buf, sizeof buf, f) != nullptr) lines.emplace_back(buf);
    return lines;
}

TEST(UtilLogThreads, ConcurrentWritersGetOneDayLineAndWholeLines) {
    constexpr int kThreads = 8, kLines = 200;
    for (int round = 0; round < 3; ++round) {
        FILE *f = tmpfile();
        ASSERT_NE(f, nullptr);
        log_sink *s = log_sink_new_stream_keep(f, LL_DEBUG, 0xFFFFFFFFu, LS_DAYLINE | LS_STAMP);
        ASSERT_NE(s, nullptr);
        std::vector<std::thread> ts;
        for (int t = 0; t < kThreads; ++t)
            ts.emplace_back([t] {
                for (int i = 0; i < kLines; ++i) log_printf(LL_INFO, "w.c", i, "thread %d line %d end", t, i);
            });
        for (auto &t : ts) t.join();
        log_sink_close(s);
        free(s);

        const std::vector<std::string> lines = read_lines(f);
        fclose(f);
        int day_lines = 0, message_lines = 0;
        bool before_midnight = false, after_midnight = false;
        for (const std::string &l : lines) {
            // A date entry begins with a newline, so it reads back as a blank line, counted as
            // neither kind, and this tabbed one.
            if (l.rfind("\t\t", 0) == 0) {
                ++day_lines;
            } else if (l != "\n") {
                ++message_lines;
                before_midnight |= l.rfind("23:59:59 ", 0) == 0;
                after_midnight |= l.rfind("00:00:00 ", 0) == 0;
                // stamp "hh:mm:ss " then one whole message
                EXPECT_EQ(l.size() > 9 ? l.substr(9, 7) : l, "thread ") << l;
                EXPECT_EQ(l.substr(l.size() - 4), "end\n") << l;
            }
        }
        // A round whose messages run across midnight is due a second date line.
        EXPECT_EQ(day_lines, before_midnight && after_midnight ? 2 : 1) << "round " << round;
        // 8 threads with 200 lines each make 1600.
        EXPECT_EQ(message_lines, kThreads * kLines);
    }
}

}  // namespace
