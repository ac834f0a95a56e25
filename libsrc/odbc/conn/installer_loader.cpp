// The installer loader: dlopen by name at first use, dlsym by name at every call.
#include "odbc/conn/installer_loader.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "host/locks.h"
#include "host/message_box.h"

// The wrappers at the end of the file bear the same names as the installer's own functions. Hidden
// visibility keeps them out of the dynamic symbol table, so other modules do not bind to them,
// while calls within this library do.
#define IFX_HIDDEN __attribute__((visibility("hidden")))

namespace ifx::odbc {
namespace {

constexpr const char kCaption[] = "ODBC Installer Error";

// Written without a lock by design: two first uses at once may both load the library, which
// only leaves one reference unreleased. The atomic keeps the write itself well defined.
std::atomic<void *> g_installer{nullptr};

// The name the loader asks for; replaced only by tests, before the calls they make.
constinit host::ProcessLock g_name_lock;
// Null stands for the default, kInstallerLibrary. The string is owned here and may be read or
// replaced only under g_name_lock.
std::string *g_library_name = nullptr;

// Returns a copy, so the caller can go on using the name after the lock is released and the stored
// string is replaced.
std::string LibraryName() {
    std::lock_guard<host::ProcessLock> guard(g_name_lock);
    return g_library_name ? *g_library_name : std::string(kInstallerLibrary);
}

std::string MainProgramFile() {
    char path[4096];
    // readlink does not terminate what it writes, so one byte is held back for the terminator
    // added below. On failure the name is simply empty in the message.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    path[n] = '\0';
    return path;
}

void ShowInstallerMessage(const std::string &text) {
    host::message_box(host::kNoOwner, kCaption, text, host::kMbOk | host::kMbIconInformation);
}

// Accepts one to four decimal words separated by dots and sets the missing ones to 0: "3.52.7"
// gives 3, 52, 7, 0. An empty string, a trailing dot, a fifth word or any other character makes it
// fail.
bool ParseVersionWords(const char *p, uint32_t words[4]) {
    for (int i = 0; i < 4; ++i) words[i] = 0;
    int count = 0;
    while (*p && count < 4) {
        if (*p < '0' || *p > '9') return false;
        uint32_t v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + static_cast<uint32_t>(*p - '0');
            // Each word must fit 16 bits because SharedObjectVersion packs two into one 32-bit
            // half. Testing after every digit also keeps the multiplication from overflowing.
            if (v > 0xFFFF) return false;
            ++p;
        }
        words[count++] = v;
        if (*p == '.') {
            ++p;
            if (!*p) return false;
        } else if (*p) {
            return false;
        }
    }
    // Text left over after four words fails here, as the 5 in "1.2.3.4.5" does.
    return count > 0 && !*p;
}

}  // namespace

// Gives the path the dynamic linker recorded for a loaded module. An empty result means the path
// is unknown, which LoadPreferredCopy treats as having no version.
std::string ModuleFileName(void *module) {
    if (!module) return std::string();
    struct link_map *map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return std::string();
    return map->l_name;
}

bool SharedObjectVersion(const char *path, FileVersion *version) {
    if (!path || !*path) return false;
    // Symbolic links are followed because the version is read from the file name: a link libx.so.2
    // may lead to libx.so.2.3.1, which says more. If the path cannot be resolved, it is used as
    // given.
    char *real = realpath(path, nullptr);
    std::string name = real ? real : path;
    free(real);
    size_t slash = name.rfind('/');
    // Drops the directories, so a ".so." in a directory name is not mistaken for the version.
    if (slash != std::string::npos) name.erase(0, slash + 1);
    size_t so = name.find(".so.");
    if (so == std::string::npos) return false;
    uint32_t w[4];
    if (!ParseVersionWords(name.c_str() + so + 4, w)) return false;
    if (version) {
        // Two words to each half, the more significant one on top, so plain integer comparison
        // orders versions. For libx.so.2.3.1, high is 0x00020003 and low is 0x00010000.
        version->high = w[0] << 16 | w[1];
        version->low = w[2] << 16 | w[3];
    }
    return true;
}

// The low half counts only when the high halves are equal. Equal versions return false, which
// keeps the searched copy.
bool PreferFixedCopy(const FileVersion &searched, const FileVersion &fixed) {
    if (fixed.high != searched.high) return fixed.high > searched.high;
    return fixed.low > searched.low;
}

// A copy counts as damaged when it is a regular file under 20000 bytes whose name carries no
// readable version. Returns true only if the file was really renamed.
bool SetAsideDamagedCopy(const char *path) {
    if (!path || !*path) return false;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= 20000) return false;
    if (SharedObjectVersion(path, nullptr)) return false;
    std::string target(path);
    size_t slash = target.rfind('/');
    size_t stem_start = slash == std::string::npos ? 0 : slash + 1;
    // The search starts after the last slash, so dots in directory names are left alone. The name
    // is cut at its first dot: /opt/lib/libx.so becomes /opt/lib/libx.bad.
    size_t dot = target.find('.', stem_start);
    if (dot != std::string::npos) target.erase(dot);
    target += ".bad";
    // rename replaces an existing file of that name; a failure is not reported.
    return rename(path, target.c_str()) == 0;
}

// Opens both candidates, keeps one and closes the other, so the caller gets a single reference, or
// null when neither loads. The fixed copy wins only if it is the sole one to load or its version
// is provably higher.
void *LoadPreferredCopy(const char *search_name, const char *fixed_path) {
    bool have_fixed = fixed_path && *fixed_path;
    // Must come before the dlopen calls, so that a damaged file is no longer found under the fixed
    // path.
    if (have_fixed) SetAsideDamagedCopy(fixed_path);
    void *searched = search_name && *search_name ? dlopen(search_name, RTLD_NOW | RTLD_LOCAL) : nullptr;
    void *fixed = have_fixed ? dlopen(fixed_path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!searched) return fixed;
    if (!fixed) return searched;
    // dlopen returns the same handle for an object that is already loaded and counts a further
    // reference; closing once gives that extra one back.
    if (searched == fixed) {
        dlclose(fixed);
        return searched;
    }
    FileVersion vs, vf;
    std::string searched_file = ModuleFileName(searched);
    std::string fixed_file = ModuleFileName(fixed);
    // If either version cannot be read there is nothing to compare, and the searched copy stays.
    if (searched_file.empty() || fixed_file.empty() || !SharedObjectVersion(searched_file.c_str(), &vs) ||
        !SharedObjectVersion(fixed_file.c_str(), &vf) || !PreferFixedCopy(vs, vf)) {
        dlclose(fixed);
        return searched;
    }
    dlclose(searched);
    return fixed;
}

void *InstallerLoader() {
    // Linux has no system-directory copy to weigh against the searched one.
    return LoadPreferredCopy(LibraryName().c_str(), nullptr);
}

void InstallerUseLibrary(const char *name) {
    std::lock_guard<host::ProcessLock> guard(g_name_lock);
    delete g_library_name;
    g_library_name = name ? new std::string(name) : nullptr;
    // Forgets the loaded module so that the next lookup loads the new name; otherwise a name set
    // after first use would have no effect.
    g_installer.store(nullptr);
}

namespace {

// The installer library, loaded at first use.
void *LoadedInstaller() {
    void *module = g_installer.load();
    if (!module) {
        module = InstallerLoader();
        // A failed load stores null, the same as "not loaded yet", so the next call tries again.
        g_installer.store(module);
    }
    return module;
}

}  // namespace

// For callers that can do without the function: a missing library and a missing function both give
// null, and no message is shown.
void *InstallerFunctionQuiet(const char *name) {
    void *module = LoadedInstaller();
    return module ? dlsym(module, name) : nullptr;
}

// Shows the user a message for either failure and then returns null, so callers need only test the
// pointer and need not report anything themselves.
void *InstallerFunction(const char *name) {
    void *module = LoadedInstaller();
    if (!module) {
        ShowInstallerMessage("The ODBC installer DLL (" + LibraryName() + ") is not installed on this system.");
        return nullptr;
    }
    void *fn = dlsym(module, name);
    if (!fn) {
        ShowInstallerMessage("The program " + MainProgramFile() +
                             ", or one of its DLLs attempted to call the function " + name +
                             " which is not supported in the loaded ODBC installer DLL (" +
                             ModuleFileName(module) + ").  Press OK to proceed.");
    }
    return fn;
}

bool InstallerGetConfigMode(uint16_t *mode) {
    using Fn = BOOL (*)(UWORD *);
    auto fn = reinterpret_cast<Fn>(InstallerFunction("SQLGetConfigMode"));
    UWORD m = 0;
    // *mode is written only when the installer reports success; on any failure the caller's value
    // is kept.
    if (!fn || !fn(&m)) return false;
    if (mode) *mode = m;
    return true;
}

bool InstallerSetConfigMode(uint16_t mode) {
    using Fn = BOOL (*)(UWORD);
    auto fn = reinterpret_cast<Fn>(InstallerFunction("SQLSetConfigMode"));
    return fn && fn(mode);
}

}  // namespace ifx::odbc

using ifx::odbc::InstallerFunction;

extern "C" {

// Looks the real function up at every call and passes the arguments through unchanged. When it
// cannot be found the result is 0 and the buffer is not written, so callers must not read it then.
IFX_HIDDEN int SQLGetPrivateProfileString(LPCSTR section, LPCSTR entry, LPCSTR default_value,
                                          LPSTR buffer, int size, LPCSTR file_name) {
    using Fn = int (*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, int, LPCSTR);
    auto fn = reinterpret_cast<Fn>(InstallerFunction("SQLGetPrivateProfileString"));
    return fn ? fn(section, entry, default_value, buffer, size, file_name) : 0;
}

// A result of 0 can mean a missing function as well as a failed read; in the first case neither
// buffer nor *length is set.
IFX_HIDDEN BOOL SQLReadFileDSN(LPCSTR file_name, LPCSTR app_name, LPCSTR key_name, LPSTR buffer,
                               WORD size, WORD *length) {
    using Fn = BOOL (*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, WORD, WORD *);
    auto fn = reinterpret_cast<Fn>(InstallerFunction("SQLReadFileDSN"));
    return fn ? fn(file_name, app_name, key_name, buffer, size, length) : 0;
}

#if IFX_WIDE
// The wide form has its own name in the installer, so it can be missing even where the narrow one
// is found. No text is converted here.
IFX_HIDDEN int SQLGetPrivateProfileStringW(LPCWSTR section, LPCWSTR entry, LPCWSTR default_value,
                                           LPWSTR buffer, int size, LPCWSTR file_name) {
    using Fn = int (*)(LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR, int, LPCWSTR);
    auto fn = reinterpret_cast<Fn>(InstallerFunction("SQLGetPrivateProfileStringW"));
    return fn ? fn(section, entry, default_value, buffer, size, file_name) : 0;
}

IFX_HIDDEN BOOL SQLReadFileDSNW(LPCWSTR file_name, LPCWSTR app_name, LPCWSTR key_name,
                                LPWSTR buffer, WORD size, WORD *length) {
    using Fn = BOOL (*)(LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR, WORD, WORD *);
    auto fn = reinterpret_cast<Fn>(InstallerFunction("SQLReadFileDSNW"));
    return fn ? fn(file_name, app_name, key_name, buffer, size, length) : 0;
}
#endif

}  // extern "C"
