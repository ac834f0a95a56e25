// The login prompt library and the connect path's use of it.
#include "zelprompt/zelprompt.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "odbc/conn/connection_string.h"
#include "odbc/conn/ini_fixture.h"

namespace ifx::odbc {
namespace {

// Answers in turn; records what was asked.
struct Script {
    std::vector<std::string> answers;
    // Index of the next answer to give. Once it reaches answers.size(), the hook returns 0, which
    // the prompt takes as a cancel.
    size_t next = 0;
    std::vector<std::string> asked;  // "User/1", "Password/0"
    static int Hook(void *ctx, const char *label, int echo, char *buffer, int size) {
        auto *s = static_cast<Script *>(ctx);
        // Recorded before the check for a remaining answer, so a question that ends in a cancel is
        // counted too.
        s->asked.push_back(std::string(label) + "/" + std::to_string(echo));
        if (s->next >= s->answers.size()) return 0;
        // Cuts an answer that is too long to size - 1 characters and always terminates it.
        snprintf(buffer, static_cast<size_t>(size), "%s", s->answers[s->next++].c_str());
        return 1;
    }
};

class PromptTest : public ::testing::Test {
protected:
    // The hook keeps a pointer to a Script that is about to go away, and the options block
    // outlives a single connect, so both are reset between tests.
    void TearDown() override {
        ZelSetPromptHook(nullptr, nullptr);
        ClearConnectOptionsBlock();
    }
    Script script_;
};

TEST_F(PromptTest, WithoutATerminalTheAnswerIsCancelled) {
    // A child process gives up the terminal, so the test runner keeps its own.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();  // no controlling terminal from here on
        // A non-null start value proves that a cancel sets the pointer to null itself.
        char *out = reinterpret_cast<char *>(1);
        int rc = ZelLOGIN(nullptr, "desc", "DSN=x", &out, 'A');
        // Leaves without running the test runner's exit handlers a second time; the exit status
        // carries the result to the parent.
        _exit(rc == 0 && out == nullptr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Reads the terminal's output until it holds the text (or the child is gone).
bool ReadUntil(int fd, const std::string &want, std::string *seen) {
    char buf[256];
    while (seen->find(want) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // The ten seconds apply to each wait for output, not to the whole search.
        if (poll(&p, 1, 10000) <= 0) return false;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen->append(buf, static_cast<size_t>(n));
    }
    return true;
}

TEST_F(PromptTest, TerminalEchoesTheUserButNotThePassword) {
    int master = -1, slave = -1;
    // Containers without /dev/pts have no pseudo-terminal to give.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal can be opened here (" << strerror(errno) << ")";
    // The completed string comes back through a pipe, not the terminal, so the password in it
    // cannot be mistaken for an echo.
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(master);
        close(result[0]);
        // Only a session leader without a terminal can take one with TIOCSCTTY, so this has to
        // come first.
        setsid();
        if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(2);  // the terminal becomes /dev/tty
        char *out = nullptr;
        int rc = ZelLOGIN(nullptr, "Sales Driver", "DSN=sales;UID=", &out, 'A');
        std::string text = rc == 1 && out ? out : "cancelled";
        if (write(result[1], text.data(), text.size()) < 0) _exit(3);
        ZelLOGIN_Free(out);
        _exit(0);
    }
    close(slave);
    // The parent's write end must be closed, or the loop that reads the pipe to its end would
    // never see that end.
    close(result[1]);
    std::string seen;
    ASSERT_TRUE(ReadUntil(master, "User: ", &seen)) << seen;
    EXPECT_NE(seen.find("Sales Driver"), std::string::npos) << seen;
    ASSERT_EQ(write(master, "alice\n", 6), 6);
    // Waiting for the prompt matters: a password typed while echo is still on would appear in the
    // output.
    ASSERT_TRUE(ReadUntil(master, "Password: ", &seen)) << seen;
    ASSERT_EQ(write(master, "s3cret\n", 7), 7);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Whatever the terminal still has to show arrives before the child's end of it.
    pollfd p{master, POLLIN, 0};
    char buf[256];
    while (poll(&p, 1, 100) > 0) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
    }
    EXPECT_NE(seen.find("alice"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("s3cret"), std::string::npos) << seen;
    std::string completed;
    ssize_t n;
    while ((n = read(result[0], buf, sizeof buf)) > 0) completed.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(completed, "DSN=sales;UID=alice;PWD=s3cret");
    close(master);
    close(result[0]);
}

TEST_F(PromptTest, HookSuppliesOnlyWhatIsMissing) {
    struct Case {
        const char *input;
        std::vector<std::string> answers;
        std::vector<std::string> asked;
        const char *completed;
    };
    // An empty or blank-led user counts as missing, and the answered keys move to the end: UID=
    // before HOST=h becomes HOST=h;UID=alice. Key names match in either case. An answer with a
    // semicolon, which would start a new key, is refused and the same question is asked again.
    const Case cases[] = {
        {"DSN=sales;UID=;HOST=h", {"alice", "s3cret"}, {"User/1", "Password/0"}, "DSN=sales;HOST=h;UID=alice;PWD=s3cret"},
        {"DSN=sales;uid=bob", {"pw"}, {"Password/0"}, "DSN=sales;UID=bob;PWD=pw"},
        {"UID= bob;PWD=old", {"ann"}, {"User/1"}, "UID=ann;PWD=old"},
        {nullptr, {"u", "p"}, {"User/1", "Password/0"}, "UID=u;PWD=p"},
        {"DSN=a;UID=;PWD=", {"a;DSN=evil", "ok", "pw"}, {"User/1", "User/1", "Password/0"}, "DSN=a;UID=ok;PWD=pw"},
    };
    for (const Case &c : cases) {
        Script s;
        s.answers = c.answers;
        // The hook points at this turn's local Script, so it is set anew for each case.
        ZelSetPromptHook(&Script::Hook, &s);
        char *out = nullptr;
        ASSERT_EQ(ZelLOGIN(nullptr, "d", c.input, &out, 'A'), 1) << (c.input ? c.input : "null");
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out, c.completed);
        EXPECT_EQ(s.asked, c.asked);
        ZelLOGIN_Free(out);
    }
    ZelLOGIN_Free(nullptr);
}

TEST_F(PromptTest, RefusedOrAbandonedAnswersCancel) {
    // Three refused answers to one question end the prompt; no fourth is asked.
    script_.answers = {"x;y", "x;y", "x;y"};
    ZelSetPromptHook(&Script::Hook, &script_);
    char *out = nullptr;
    EXPECT_EQ(ZelLOGIN(nullptr, "d", "DSN=a", &out, 'A'), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(script_.asked.size(), 3u);
    // Assigned in place, so the address given to the hook stays valid.
    script_ = Script{};
    script_.answers = {"u"};  // the password is never answered
    EXPECT_EQ(ZelLOGIN(nullptr, "d", "DSN=a", &out, 'A'), 0);
    EXPECT_EQ(out, nullptr);
}

class PromptConnectTest : public PromptTest {
protected:
    ConnectPrepareResult Run(const char *input, int mode, ConnectPlan *plan) {
        ConnectRequest r;
        r.input = input;
        r.completion_mode = mode;
        // Recording notes its arguments and passes them on to the real ZelLOGIN, so the scripted
        // hook still supplies the answers.
        r.prompt = &Recording;
        r.prompt_free = &ZelLOGIN_Free;
        return PrepareConnect(r, plan, nullptr, nullptr);
    }
    static int Recording(void *window, const char *description, const char *input, char **out, int mark) {
        last_description = description;
        last_input = input;
        return ZelLOGIN(window, description, input, out, mark);
    }
    // Static because the prompt callback is a plain function with no pointer to the fixture.
    static inline std::string last_description, last_input;
    IniFolder ini_;
};

TEST_F(PromptConnectTest, ConfirmedPromptCompletesTheConnection) {
    script_.answers = {"carol", "pw"};
    ZelSetPromptHook(&Script::Hook, &script_);
    ConnectPlan plan;
    ASSERT_EQ(Run("DRIVER={Quorvane driver};HOST=h", kDriverPrompt, &plan), ConnectPrepareResult::kReady);
    EXPECT_EQ(last_description, "Quorvane driver");
    EXPECT_EQ(last_input, "DRIVER={Quorvane driver};HOST=h");
    EXPECT_EQ(plan.settings.user, "carol");
    EXPECT_EQ(plan.settings.password, "pw");
    EXPECT_EQ(plan.settings.host, "h");
    // rfind from position 0 tests for a prefix, so keys after HOST are left open. The empty
    // DATABASE is still written out.
    EXPECT_EQ(plan.completed.rfind("DRIVER={Quorvane driver};UID=carol;PWD=pw;DATABASE=;HOST=h;", 0), 0u);
}

TEST_F(PromptConnectTest, CancelledPromptChangesNothing) {
    ConnectPlan first;
    // User and password are both given, so completion asks nothing and sets the options that the
    // cancelled call below must leave alone.
    ASSERT_EQ(Run("UID=u;PWD=p;JET=yes;INITSQL=/x.sql", kDriverComplete, &first), ConnectPrepareResult::kReady);
    ZelSetPromptHook(&Script::Hook, &script_);  // answers nothing: cancel
    ConnectPlan plan;
    EXPECT_EQ(Run("UID=;JET=no", kDriverComplete, &plan), ConnectPrepareResult::kCancelled);
    // Still 1 from JET=yes; the cancelled request said JET=no.
    EXPECT_EQ(ConnectOptionsBlock().jetMode, 1);
    ASSERT_NE(ConnectOptionsBlock().initialSqlFile, nullptr);
    EXPECT_STREQ(ConnectOptionsBlock().initialSqlFile, "/x.sql");
    EXPECT_TRUE(plan.completed.empty());
    // Completion mode 0 never prompts, even with nothing given.
    EXPECT_EQ(Run("UID=", kDriverNoPrompt, &plan), ConnectPrepareResult::kReady);
    // The single question is the user prompt of the cancelled call, so the last call added none.
    EXPECT_EQ(script_.asked.size(), 1u);
}

}  // namespace
}  // namespace ifx::odbc
