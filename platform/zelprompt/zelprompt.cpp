// The login prompt on the controlling terminal.
#include "zelprompt/zelprompt.h"

#include <fcntl.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kMaxAnswer = 129;  // a user or password of up to 128 bytes, as the driver keeps
// Only refused answers use up tries; a cancel or end of input ends the prompt at once.
constexpr int kTries = 3;

// Guards the hook and its context together, so a caller never pairs one hook with another's
// context.
std::mutex g_hook_lock;
ZelPromptHook g_hook = nullptr;
void *g_hook_context = nullptr;

// The bytes are overwritten before clear(), which by itself only sets the length to zero.
void Wipe(std::string &s) {
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

struct Entry {
    std::string keyword;
    std::string text;  // the whole entry, "keyword=value"
    std::string value;
};

// Cuts at each ';' and drops empty pieces. The first '=' divides an entry, so "PWD=a=b" has the
// value "a=b"; an entry without '=' keeps only its text. Blanks are not trimmed, so " UID" is a
// different keyword from "UID".
std::vector<Entry> SplitEntries(const char *input) {
    std::vector<Entry> out;
    if (!input) return out;
    std::string_view s(input);
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t end = s.find(';', pos);
        if (end == std::string_view::npos) end = s.size();
        std::string_view item = s.substr(pos, end - pos);
        if (!item.empty()) {
            Entry e;
            e.text = std::string(item);
            size_t eq = item.find('=');
            if (eq != std::string_view::npos) {
                e.keyword = std::string(item.substr(0, eq));
                e.value = std::string(item.substr(eq + 1));
            }
            out.push_back(std::move(e));
        }
        pos = end + 1;
    }
    return out;
}

bool Missing(const std::optional<std::string> &v) { return !v || v->empty() || (*v)[0] == ' '; }

// The terminal, open for one prompt.
class Terminal {
public:
    // O_NOCTTY keeps the open from changing the process's controlling terminal, and O_CLOEXEC
    // keeps the descriptor out of programs it executes.
    Terminal() { fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }
    ~Terminal() {
        if (fd_ >= 0) close(fd_);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool ok() const { return fd_ >= 0; }

    void Write(std::string_view text) const {
        // write() may take only part of the text, so the rest is sent again; an error drops what
        // is left.
        while (!text.empty()) {
            ssize_t n = write(fd_, text.data(), text.size());
            if (n <= 0) return;
            text.remove_prefix(static_cast<size_t>(n));
        }
    }

    // Shows the prompt and reads one line, without its newline; false at end of input or on a
    // read error. Echo goes off before the prompt shows, so nothing typed after it is echoed.
    bool ReadLine(const std::string &prompt, bool echo, std::string *line) const {
        termios saved{};
        bool restore = false;
        if (!echo && tcgetattr(fd_, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // ECHONL still echoes the newline, so the output after a hidden answer starts on its
            // own line.
            quiet.c_lflag |= ECHONL;
            restore = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
        Write(prompt);
        bool got = false;
        line->clear();
        for (;;) {
            char c;
            ssize_t n = read(fd_, &c, 1);
            if (n <= 0) break;
            // One byte is enough for success: an empty line gives an empty answer, and text cut
            // off by end of input is still returned.
            got = true;
            if (c == '\n') break;
            if (c != '\r') line->push_back(c);
        }
        if (restore) tcsetattr(fd_, TCSAFLUSH, &saved);
        return got;
    }

private:
    int fd_ = -1;
};

// Asks for one value; nullopt when cancelled.
std::optional<std::string> Ask(const Terminal *tty, ZelPromptHook hook, void *context,
                               const char *label, bool echo) {
    // tty is used only when hook is null, so it may be null otherwise. An empty answer is accepted
    // here.
    for (int attempt = 0; attempt < kTries; ++attempt) {
        std::string answer;
        if (hook) {
            // One byte more than the limit needs: a hook can deliver 129 characters plus the
            // terminator, and the length check below then refuses them instead of seeing a
            // shortened value.
            char buffer[kMaxAnswer + 1] = {};
            if (hook(context, label, echo ? 1 : 0, buffer, static_cast<int>(sizeof buffer)) != 1) {
                explicit_bzero(buffer, sizeof buffer);
                return std::nullopt;
            }
            buffer[sizeof buffer - 1] = '\0';
            answer = buffer;
            explicit_bzero(buffer, sizeof buffer);
        } else {
            if (!tty->ReadLine(std::string(label) + ": ", echo, &answer)) return std::nullopt;
        }
        if (answer.find(';') == std::string::npos && answer.size() < kMaxAnswer) return answer;
        Wipe(answer);
        if (!hook) tty->Write("The value must be shorter than 129 characters and hold no ';'.\n");
    }
    return std::nullopt;
}

}  // namespace

extern "C" {

ZEL_PROMPT_API void ZelSetPromptHook(ZelPromptHook hook, void *context) {
    std::lock_guard<std::mutex> guard(g_hook_lock);
    g_hook = hook;
    g_hook_context = context;
}

ZEL_PROMPT_API int ZelLOGIN(void * /*window*/, const char *description, const char *input,
                            char **completed, int /*width_mark*/) {
    if (!completed) return 0;
    *completed = nullptr;
    ZelPromptHook hook;
    void *context;
    {
        // Both are copied and the lock released before the hook runs, so a hook may itself call
        // ZelSetPromptHook without deadlock.
        std::lock_guard<std::mutex> guard(g_hook_lock);
        hook = g_hook;
        context = g_hook_context;
    }

    std::vector<Entry> entries = SplitEntries(input);
    std::optional<std::string> user, password;
    // The last duplicate wins: "UID=a;uid=b" gives the user b.
    for (const Entry &e : entries) {
        if (strcasecmp(e.keyword.c_str(), "UID") == 0) user = e.value;
        if (strcasecmp(e.keyword.c_str(), "PWD") == 0) password = e.value;
    }

    std::optional<Terminal> tty;
    // The terminal is opened and the heading shown even when no value turns out to be missing.
    if (!hook) {
        tty.emplace();
        if (!tty->ok()) return 0;
        tty->Write(std::string("Login to ") + (description && *description ? description : "the data source") +
                   "\n");
    }
    const Terminal *t = tty ? &*tty : nullptr;
    bool ok = true;
    if (Missing(user)) {
        user = Ask(t, hook, context, "User", true);
        ok = user.has_value();
    }
    if (ok && Missing(password)) {
        // A password that begins with a blank counts as missing but still holds text, so it is
        // wiped before being replaced.
        if (password) Wipe(*password);
        password = Ask(t, hook, context, "Password", false);
        ok = password.has_value();
    }

    std::string out;
    if (ok) {
        // Other entries keep their text and order, and every old UID and PWD is dropped:
        // "DSN=a;uid=;X" answered with u and p becomes "DSN=a;X;UID=u;PWD=p".
        for (const Entry &e : entries) {
            if (strcasecmp(e.keyword.c_str(), "UID") == 0 || strcasecmp(e.keyword.c_str(), "PWD") == 0) continue;
            out += e.text;
            out += ';';
        }
        out += "UID=" + *user + ";PWD=" + *password;
        *completed = static_cast<char *>(malloc(out.size() + 1));
        if (*completed) memcpy(*completed, out.c_str(), out.size() + 1);
        ok = *completed != nullptr;
    }
    // Reached on success and on cancel alike, since the entries may hold the password from the
    // input.
    Wipe(out);
    if (password) Wipe(*password);
    for (Entry &e : entries) {
        Wipe(e.text);
        Wipe(e.value);
    }
    return ok ? 1 : 0;
}

ZEL_PROMPT_API void ZelLOGIN_Free(char *completed) {
    if (!completed) return;
    // The wipe must come before free() and covers the string up to its terminator.
    explicit_bzero(completed, strlen(completed));
    free(completed);
}

}  // extern "C"
