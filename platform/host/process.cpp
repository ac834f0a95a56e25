// Process and user facts from the kernel, the C library and the dynamic loader.
#include "host/process.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <pwd.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <vector>

namespace ifx::host {

std::uint32_t tick_count() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(getpid()); }

namespace {

// The calling thread's id, read from the kernel once per thread. A forked child's only thread
// has a new id, so the fork handler forgets the one it inherited.
thread_local std::uint32_t t_thread_id = 0;

void forget_thread_id_after_fork() { t_thread_id = 0; }

}  // namespace

std::uint32_t thread_id() {
    static const bool fork_handler_set = pthread_atfork(nullptr, nullptr, forget_thread_id_after_fork) == 0;
    (void)fork_handler_set;
    if (t_thread_id == 0) t_thread_id = static_cast<std::uint32_t>(gettid());
    return t_thread_id;
}

std::string user_name() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 1024u);
    passwd pw{};
    passwd *found = nullptr;
    for (;;) {
        const int rc = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        break;
    }
    if (found == nullptr || found->pw_name == nullptr) return {};
    return found->pw_name;
}

std::string home_directory() {
    const char *home = getenv("HOME");
    return home != nullptr ? std::string(home) : std::string();
}

std::string temp_directory() {
    const char *dir = getenv("TMPDIR");
    std::string path = (dir != nullptr && *dir != '\0') ? std::string(dir) : std::string("/tmp");
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string program_name() {
    FILE *f = fopen("/proc/self/cmdline", "rb");
    if (f == nullptr) return {};
    std::string arg0;
    for (int c; (c = fgetc(f)) != EOF && c != '\0';) arg0.push_back(static_cast<char>(c));
    fclose(f);
    const auto slash = arg0.rfind('/');
    return slash == std::string::npos ? arg0 : arg0.substr(slash + 1);
}

std::string module_file_name() {
    Dl_info info{};
    link_map *map = nullptr;
    // Any function of this library locates the object the library was linked into.
    auto *self = reinterpret_cast<void *>(&module_file_name);
    if (dladdr1(self, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0) return {};
    char resolved[PATH_MAX];
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') {
        // The main executable has no name in the loader's list.
        const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
        if (n <= 0) return {};
        return std::string(resolved, static_cast<std::size_t>(n));
    }
    if (realpath(map->l_name, resolved) != nullptr) return resolved;
    return map->l_name;
}

}  // namespace ifx::host
