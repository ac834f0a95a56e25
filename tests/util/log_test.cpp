/*
 * Checks how the logger builds a line and which sinks receive it. Most tests register a sink whose
 * callbacks store each line in a Capture, log through the public calls and compare the stored
 * text; stamps vary with the clock, so they are matched by shape. Closing a sink takes it off the
 * shared list but leaves its memory to the test, which frees it afterwards. The fixture does this
 * for the sinks it has been given, so a test that creates one directly has to add it to the
 * fixture's vector.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "util/log.h"

// The sink list is process-wide: CTest runs each case in its own process, and the two cases
// that need a list that never had a sink come first for a plain run of the whole binary.

namespace {

// The sink holds a bare pointer to this object, so it must outlive the sink's last emit and its
// close callback.
struct Capture {
    std::vector<std::string> lines;
    std::vector<int> levels;
    int closes = 0;
};

void capture_emit(log_sink *s, int level, const char *text) {
    auto *c = static_cast<Capture *>(s->user);
    c->lines.emplace_back(text);
    c->levels.push_back(level);
}
void capture_close(log_sink *s) { ++static_cast<Capture *>(s->user)->closes; }

log_sink *capture_sink(Capture &c, int level, uint32_t bits, uint32_t style) {
    log_sink *s = log_sink_new_callbacks(capture_emit, capture_close, level, bits, style);
    // The sink is already on the list when user is set, so nothing may be logged between these two
    // lines.
    s->user = &c;
    return s;
}

// Shape match: '9' stands for any digit, 'A' for an upper-case and 'a' for a lower-case letter.
bool shaped(const std::string &text, const std::string &shape) {
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char t = text[i], s = shape[i];
        // A literal 9, A or a in the expected text acts as a class too, so message texts matched
        // this way, such as "msg x", contain none of them.
        const bool ok = s == '9' ? (t >= '0' && t <= '9') : s == 'A' ? (t >= 'A' && t <= 'Z')
                      : s == 'a' ? (t >= 'a' && t <= 'z') : t == s;
        if (!ok) return false;
    }
    return true;
}
// The leading newline is part of the same emit call, so a capture sees one line here while a file
// gets a blank line and then the date.
const std::string kDayLine = "\n\t\tAaa Aaa 99 9999\n";
const std::string kTime = "99:99:99 ";
const std::string kDateTime = "99/99/9999 99:99:99 ";

// %F and %L are the log's own conversions, unknown to the compiler's printf check.
int log_own(int level, const char *file, int line, const char *tmpl, ...) {
    va_list ap;
    va_start(ap, tmpl);
    log_vwrite(level, file, line, 1, tmpl, ap);
    va_end(ap);
    return 0;
}

TEST(UtilLogBeforeAnySink, WritesExpandedMessageToStandardError) {
    testing::internal::CaptureStderr();
    errno = ENOENT;
    // The template is cut at its first newline, so "second line" is dropped and one newline is
    // added after the rest.
    log_own(LL_DEBUG, "src.c", 12, "first %d at %F:%L (%m)\nsecond line", 7);
    log_debug("%s", "plain");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string("first 7 at src.c:12 (") + strerror(ENOENT) + ")\nplain\n");
}

// Once a sink has existed, an empty list means silence; the fallback to standard error applies
// only while there has never been one.
TEST(UtilLogAfterAllSinksClosed, WritesNothing) {
    EXPECT_FALSE(log_any_sink_open());
    Capture c;
    log_sink *s = capture_sink(c, 7, 0xFFFFFFFF, 0);
    EXPECT_TRUE(log_any_sink_open());
    log_close_all();
    EXPECT_FALSE(log_any_sink_open());
    EXPECT_EQ(c.closes, 1);
    // A sink off the list links to itself.
    EXPECT_EQ(s->next, s);
    testing::internal::CaptureStderr();
    log_error("dropped");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(c.lines.empty());
    free(s);
}

struct UtilLog : testing::Test {
    std::vector<log_sink *> sinks;
    log_sink *add(Capture &c, int level, uint32_t bits, uint32_t style) {
        sinks.push_back(capture_sink(c, level, bits, style));
        return sinks.back();
    }
    void TearDown() override {
        // The captures lived in the test body; only the list links still matter.
        for (auto *s : sinks)
            if (s->close == capture_close) s->close = nullptr;
        // Takes every sink off the list before any is freed; otherwise the list would lead into
        // freed memory. Sinks that a test closed itself are still in the vector and are freed here
        // too.
        log_close_all();
        for (auto *s : sinks) free(s);
    }
};

TEST_F(UtilLog, PrefixStyles) {
    util_program_name = "PROG";
    struct Case {
        uint32_t style;
        const char *file;
        std::string prefix;  // shape
    } cases[] = {
        {0, "f.c", ""},
        {LS_SOURCE, nullptr, ""},
        {LS_SOURCE, "f.c", "(f.c:42): "},
        {LS_LEVEL, nullptr, "ERROR: "},
        {LS_STAMP, "f.c", kDateTime},
        {LS_STAMP | LS_SOURCE, nullptr, "99/99/9999 99:99:99: "},
        {LS_STAMP | LS_LEVEL | LS_PROGRAM | LS_SOURCE, "f.c", kDateTime + "ERROR PROG (f.c:42): "},
        {LS_DAYLINE | LS_STAMP | LS_LEVEL, "f.c", kTime + "ERROR: "},
    };
    // Each sink is closed before the next case, so the line belongs to one style only. A stamp
    // alone ends in a space, but a stamp with LS_SOURCE ends in ": " even when a null file leaves
    // the source out.
    for (const auto &c : cases) {
        Capture cap;
        log_sink *s = add(cap, 7, 1, c.style);
        log_printf(LL_ERROR, c.file, 42, "msg %s", "x");
        log_sink_close(s);
        ASSERT_FALSE(cap.lines.empty());
        // The last line is the message; a day-line sink emits its date line before it.
        EXPECT_TRUE(shaped(cap.lines.back(), c.prefix + "msg x\n"))
            << "style " << c.style << ": [" << cap.lines.back() << "]";
    }
    util_program_name = nullptr;
    Capture cap;
    log_sink *s = add(cap, 7, 1, LS_PROGRAM);  // unset program name adds nothing
    log_error("m");
    log_sink_close(s);
    EXPECT_EQ(cap.lines, std::vector<std::string>{"m\n"});
}

TEST_F(UtilLog, LevelsMasksAndClamping) {
    Capture c4, c0;
    log_sink *s4 = add(c4, 4, 0x2, LS_LEVEL);
    add(c0, 0, 0x1, LS_LEVEL);
    // Of these twelve calls the level-4 sink takes seven: -2 and -1, both raised to 0, and 0 to 4.
    for (int level = -2; level <= 9; ++level) log_printf_bits(level, nullptr, 0, 0x2, "L%d", level);
    // Levels below 0 count as 0 and above 7 as 7; the level-4 sink takes 0..4.
    EXPECT_EQ(c4.lines, (std::vector<std::string>{"EMERG: L-2\n", "EMERG: L-1\n", "EMERG: L0\n", "ALERT: L1\n",
                                                  "CRIT: L2\n", "ERROR: L3\n", "WARNING: L4\n"}));
    EXPECT_TRUE(c0.lines.empty());  // bits 0x2 do not pass a sink of bits 0x1

    // Bits 0 pass every sink whatever its masks.
    log_printf_bits(LL_DEBUG, nullptr, 0, 0, "all");
    EXPECT_EQ(c0.lines, std::vector<std::string>{"DEBUG: all\n"});
    EXPECT_EQ(c4.lines.back(), "DEBUG: all\n");

    // Sets the mask for level 2 and clears those above it, so level 3 is now blocked although its
    // bits match.
    log_set_mask(s4, 2, 0x2);
    EXPECT_EQ(s4->mask[2], 0x2u);
    for (int l = 3; l < 8; ++l) EXPECT_EQ(s4->mask[l], 0u) << l;
    c4.lines.clear();
    log_printf_bits(LL_ERROR, nullptr, 0, 0x2, "three");
    log_printf_bits(LL_CRIT, nullptr, 0, 0x2, "two");
    EXPECT_EQ(c4.lines, std::vector<std::string>{"CRIT: two\n"});
    // Rewrites all eight masks, so the 0x2 set above is replaced by all ones up to level 5 and
    // zero beyond.
    log_set_level(s4, 5);
    for (int l = 0; l < 8; ++l) EXPECT_EQ(s4->mask[l], l <= 5 ? 0xFFFFFFFFu : 0u) << l;
}

TEST_F(UtilLog, DayLineBeforeFirstLineAndAfterDateChange) {
    Capture c;
    log_sink *s = add(c, 7, 0xFFFFFFFF, LS_DAYLINE | LS_STAMP);
    log_info("one");
    log_info("two");
    // Two messages make three lines: the date once, then each message with only the time in its
    // stamp.
    ASSERT_EQ(c.lines.size(), 3u);
    EXPECT_TRUE(shaped(c.lines[0], kDayLine)) << c.lines[0];
    EXPECT_TRUE(shaped(c.lines[1], kTime + "one\n")) << c.lines[1];
    EXPECT_TRUE(shaped(c.lines[2], kTime + "two\n"));
    // The day after: the stored date no longer matches today.
    s->last_day = s->last_day == 1 ? 2 : s->last_day - 1;
    // The changed day is still a plausible one, since 1 becomes 2 and not 0. It differs from
    // today, so the date line is due again and the count goes from 3 to 5.
    log_info("three");
    ASSERT_EQ(c.lines.size(), 5u);
    EXPECT_TRUE(shaped(c.lines[3], kDayLine));

    // A sink without emit still records the date.
    log_sink *quiet = log_sink_new(7, 0xFFFFFFFF, LS_DAYLINE);
    sinks.push_back(quiet);
    log_info("four");
    EXPECT_NE(quiet->last_year, 0);
}

TEST_F(UtilLog, LongMessageIsCutAt2047Bytes) {
    Capture c;
    add(c, 7, 1, LS_LEVEL);
    const std::string big(3000, 'b');
    log_error("%s", big.c_str());
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_EQ(c.lines[0].size(), 2047u);
    // The 7 bytes of "ERROR: " leave 2040 for the text, and a cut line has no newline.
    EXPECT_EQ(c.lines[0], "ERROR: " + big.substr(0, 2040));
    // The longest text that keeps its newline: 7 + 2039 + 1 = 2047.
    const std::string fits(2047 - 7 - 1, 'f');
    log_error("%s", fits.c_str());
    EXPECT_EQ(c.lines[1], "ERROR: " + fits + "\n");
}

TEST(UtilLogTemplate, Expansion) {
    struct Case {
        const char *tmpl;
        std::string expanded;
    } cases[] = {
        {"a %F b %L c", "a my%file.c b 99 c\n"},  // an inserted '%' is kept literal
        {"two\nlines", "two\n"},
        {"keep %d %s %%m", "keep %d %s %%m\n"},
        {"err %m", std::string("err ") + strerror(EACCES) + "\n"},
        {"ends in %", "ends in %\n"},
        {"", "\n"},
    };
    for (const auto &c : cases) {
        char out[2048];
        const int n = log_expand_template(c.tmpl, out, sizeof out, EACCES, "my%file.c", 99);
        std::string want = c.expanded;
        // The expanded text is itself a printf template, so the file name's percent sign has to
        // come out doubled, as my%%file.c, to print as one.
        for (size_t p = want.find("my%file"); p != std::string::npos; p = std::string::npos) want.insert(p + 3, "%");
        EXPECT_EQ(out, want) << c.tmpl;
        EXPECT_EQ(n, static_cast<int>(want.size()));
    }
    // A template longer than the buffer keeps room for the newline and the terminator.
    const std::string big(100, 'x');
    char small[10];
    log_expand_template(big.c_str(), small, sizeof small, 0, nullptr, 0);
    // Ten bytes hold 8 characters, the newline and the terminator.
    EXPECT_EQ(std::string(small), std::string(8, 'x') + "\n");
    // The seven letters leave room for one more character, but %d needs two, so both are dropped.
    log_expand_template("abcdefg%d", small, sizeof small, 0, nullptr, 0);
    EXPECT_EQ(std::string(small), "abcdefg\n");  // half a conversion is never left behind
}

TEST_F(UtilLog, MessageShowsErrnoFromTheStartOfTheCallAndLiteralPercents) {
    Capture c;
    add(c, 7, 1, 0);
    // The text for %m comes from this value, whatever the logger's own calls do to errno before
    // the line is written.
    errno = EPERM;
    log_own(LL_ERROR, nullptr, 0, "failed: %m, 100%%m, file %F");
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_EQ(c.lines[0], std::string("failed: ") + strerror(EPERM) + ", 100%m, file (null)\n");
}

TEST_F(UtilLog, FileAndStreamSinks) {
    char path[] = "/tmp/util_log_testXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Only the unique name is wanted. With the file gone, the sink has to create it, so the mode
    // 0600 checked below is the sink's doing and not that of mkstemp.
    unlink(path);
    log_sink *f = log_sink_new_file(path, 7, 1, LS_LEVEL);
    ASSERT_NE(f, nullptr);
    sinks.push_back(f);
    FILE *kept = tmpfile();
    log_sink *k = log_sink_new_stream_keep(kept, 6, 1, 0);
    sinks.push_back(k);
    // This sink and the one with a null stream must accept messages without output or a crash.
    log_sink *nul = log_sink_new_null(7, 1, LS_STAMP);
    sinks.push_back(nul);
    log_sink *nostream = log_sink_new_stream(nullptr, 7, 1, 0);
    sinks.push_back(nostream);
    log_warning("w %d", 1);
    log_debug("d");
    log_sink_close(f);
    log_sink_close(k);
    // Neither closed sink may receive this line, as the exact contents compared below confirm.
    log_warning("after close");

    FILE *r = fopen(path, "r");
    ASSERT_NE(r, nullptr);
    char buf[256] = {0};
    const size_t n = fread(buf, 1, sizeof buf - 1, r);
    fclose(r);
    EXPECT_EQ(std::string(buf, n), "WARNING: w 1\nDEBUG: d\n");
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    unlink(path);

    rewind(kept);  // the kept stream is still open and holds the level-6-or-below line only
    const size_t m = fread(buf, 1, sizeof buf - 1, kept);
    EXPECT_EQ(std::string(buf, m), "w 1\n");
    // Closing the sink left the stream open, so the test closes it.
    fclose(kept);

    EXPECT_EQ(log_sink_new_file("/nonexistent-dir/x.log", 7, 1, 0), nullptr);
    EXPECT_EQ(log_sink_new_file(nullptr, 7, 1, 0), nullptr);
}

TEST(UtilLogHelpers, ParseFlagNamesAndErrorText) {
    // Parsing stops at the first unknown name and still stores the bits found so far:
    // "sql,bogus,fetch" fails with 1, not 5. Case and spaces count, and a trailing comma leaves an
    // empty name, which fails.
    const log_flag_name table[] = {{"sql", 1}, {"conn", 2}, {"fetch", 4}};
    struct Case {
        const char *text;
        int rc;
        uint32_t bits;
    } cases[] = {{"sql", 0, 1}, {"sql,fetch", 0, 5}, {"conn,sql,conn", 0, 3}, {"sql,SQL", -1, 1},
                 {"sql,bogus,fetch", -1, 1}, {"", -1, 0}, {"sql,", -1, 1}, {"sql, conn", -1, 1}};
    for (const auto &c : cases) {
        // A junk start value shows that the result is written on failure too, as 0 for the empty
        // text.
        uint32_t out = 0xDEAD;
        EXPECT_EQ(log_parse_flag_names(c.text, table, 3, &out), c.rc) << c.text;
        EXPECT_EQ(out, c.bits) << c.text;
    }
    EXPECT_STREQ(error_text(ENOENT), strerror(ENOENT));
    EXPECT_STREQ(error_text(98765), "Unknown error 98765");
    EXPECT_STREQ(log_level_name(LL_WARNING), "WARNING");
    // Levels above 7 are named like 7.
    EXPECT_STREQ(log_level_name(12), "DEBUG");
}

}  // namespace
