/*
 * Checks what the host layer reports about the running process: temporary and home directory,
 * ticks, thread and process ids, user, and the file that holds the code. Most results are compared
 * with what the system itself says, through getpid, getpwnam or /proc/self/exe. Cases that depend
 * on the environment change it through ScopedEnv, which restores it at the end of the scope.
 */
#include "host/process.h"

#include <dlfcn.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace host = ifx::host;

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the tests pass
    // literals. The old value is copied before setenv or unsetenv can invalidate it.
    ScopedEnv(const char *name, std::optional<std::string> value) : name_(name) {
        if (const char *old = getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char *name_;
    std::optional<std::string> old_;
};

TEST(TempDirectoryTest, HonoursTmpdirElseTmp) {
    // Trailing slashes are dropped, except that the root stays "/". An empty TMPDIR counts like an
    // unset one and gives /tmp.
    struct Case {
        std::optional<std::string> tmpdir;
        std::string expected;
    } cases[] = {
        {"/var/tmp/ifx-case", "/var/tmp/ifx-case"},
        {"/var/tmp/ifx-case//", "/var/tmp/ifx-case"},
        {"/", "/"},
        {"", "/tmp"},
        {std::nullopt, "/tmp"},
    };
    for (const Case &c : cases) {
        ScopedEnv env("TMPDIR", c.tmpdir);
        EXPECT_EQ(host::temp_directory(), c.expected) << "TMPDIR=" << c.tmpdir.value_or("(unset)");
    }
}

TEST(ProcessFactsTest, TickCountAdvancesInMilliseconds) {
    const std::uint32_t before = host::tick_count();
    std::this_thread::sleep_for(60ms);
    // For example, from 4294967290 to 54 the unsigned difference is 60.
    const std::uint32_t elapsed = host::tick_count() - before;  // modular: survives a wrap
    EXPECT_GE(elapsed, 50u);
    EXPECT_LT(elapsed, 10000u);
}

TEST(ProcessFactsTest, ThreadIdsAreStablePerThreadAndDistinctAcrossThreads) {
    const std::uint32_t main_id = host::thread_id();
    EXPECT_EQ(main_id, host::thread_id());
    EXPECT_EQ(main_id, host::process_id()) << "the main thread's id is the process id on Linux";
    std::uint32_t other = 0;
    std::thread t([&] { other = host::thread_id(); });
    t.join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, main_id);
    EXPECT_EQ(host::process_id(), static_cast<std::uint32_t>(getpid()));
}

TEST(ProcessFactsTest, ForkedChildHasItsOwnThreadId) {
    // Calling it before the fork matters: an id remembered for this thread would be copied into
    // the child, which must not go on reporting it.
    const std::uint32_t parent = host::thread_id();  // known to this thread before the fork
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::uint32_t id = host::thread_id();
        // _exit ends the child without running the exit handlers or flushing the output buffers
        // copied from the parent. The exit status is its only way to report the result.
        _exit(id == static_cast<std::uint32_t>(getpid()) && id != parent ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child kept the parent's thread id";
    EXPECT_EQ(host::thread_id(), parent);
}

TEST(ProcessFactsTest, UserNameNamesTheEffectiveUser) {
    const std::string name = host::user_name();
    ASSERT_FALSE(name.empty());
    // The name is turned back into a user id, so the test needs no fixed user name and compares
    // with the effective id, not the real one.
    const passwd *pw = getpwnam(name.c_str());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(pw->pw_uid, geteuid());
}

TEST(ProcessFactsTest, HomeDirectoryIsHome) {
    {
        ScopedEnv env("HOME", "/srv/some-home");
        EXPECT_EQ(host::home_directory(), "/srv/some-home");
    }
    ScopedEnv env("HOME", std::nullopt);
    EXPECT_EQ(host::home_directory(), "");
}

TEST(ModuleTest, ProgramNameIsTheBaseNameOfTheExecutable) {
    EXPECT_EQ(host::program_name(), HOST_TEST_EXE_NAME);
}

TEST(ModuleTest, ModuleFileNameOfCodeInTheExecutableIsTheExecutable) {
    const std::string name = host::module_file_name();
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(fs::path(name).is_absolute()) << name;
    EXPECT_EQ(fs::path(name).filename(), HOST_TEST_EXE_NAME);
    // equivalent asks whether both paths lead to the same file, so a different spelling of the
    // path does not matter.
    EXPECT_TRUE(fs::equivalent(name, "/proc/self/exe"));
}

TEST(ModuleTest, ModuleFileNameOfCodeInALibraryIsTheLibrary) {
    // The library has its own copy of the host code, so the same function must answer with the
    // library's path there and the executable's path here. RTLD_LOCAL keeps the library's symbols
    // from serving later lookups elsewhere.
    void *lib = dlopen(HOST_MODULE_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Probe = std::size_t (*)(char *, std::size_t);
    auto probe = reinterpret_cast<Probe>(dlsym(lib, "host_probe_module_file_name"));
    ASSERT_NE(probe, nullptr);
    char buf[4096];
    // The probe cuts the name to 4095 bytes at most and always ends it with a zero, so buf can be
    // read as a string.
    probe(buf, sizeof buf);
    EXPECT_EQ(fs::path(buf), fs::canonical(HOST_MODULE_PROBE_PATH));
    EXPECT_NE(std::string(buf), host::module_file_name());
    // probe points into the library, so it may not be called after this.
    dlclose(lib);
}

}  // namespace
