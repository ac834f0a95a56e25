// The ODBC installer loader. The driver reads data-source settings through unixODBC's
// installer library without linking against it: functions of our own under the installer's
// names load libodbcinst.so.2 at first use, look the wanted function up by name at every call
// and forward the call. When the library or the function is missing they show the
// "ODBC Installer Error" message and answer that nothing was read (0).
#pragma once

#include <odbcinst.h>

#include <cstdint>
#include <string>

// Forwarders with the installer's own names and signatures (hidden inside the driver, so
// that they never interpose on the installer library's own symbols). The ANSI build has the
// narrow pair, the Unicode build all four.
extern "C" {
int SQLGetPrivateProfileString(LPCSTR section, LPCSTR entry, LPCSTR default_value, LPSTR buffer,
                               int size, LPCSTR file_name);
BOOL SQLReadFileDSN(LPCSTR file_name, LPCSTR app_name, LPCSTR key_name, LPSTR buffer, WORD size,
                    WORD *length);
#if IFX_WIDE
int SQLGetPrivateProfileStringW(LPCWSTR section, LPCWSTR entry, LPCWSTR default_value,
                                LPWSTR buffer, int size, LPCWSTR file_name);
BOOL SQLReadFileDSNW(LPCWSTR file_name, LPCWSTR app_name, LPCWSTR key_name, LPWSTR buffer,
                     WORD size, WORD *length);
#endif
}

namespace ifx::odbc {

// The library the loader asks for by name.
inline constexpr const char kInstallerLibrary[] = "libodbcinst.so.2";

// The address of the named function of the installer library, or null after the message.
// Loads the library on first use; a failed load is not remembered, so a later call tries again.
void *InstallerFunction(const char *name);
// The same without the message: for readers that fall back to a default when there is no
// installer (the driver's own settings, read while the library loads).
void *InstallerFunctionQuiet(const char *name);
// Chooses and loads the installer library; null when there is none.
void *InstallerLoader();

// The configuration mode of the installer library (ODBC_BOTH_DSN, ODBC_USER_DSN,
// ODBC_SYSTEM_DSN): which odbc.ini the profile reads look at. False when unavailable.
bool InstallerGetConfigMode(uint16_t *mode);
bool InstallerSetConfigMode(uint16_t mode);

// Tests: the name (or path) the loader asks for from now on; null restores kInstallerLibrary.
// The library loaded so far is forgotten (never unloaded).
void InstallerUseLibrary(const char *name);

// The choice between two copies of the installer library: one found by the library search
// and one at a fixed path. A shared object's file version is the number after ".so." in
// the name of the file that its path resolves to ("libx.so.3.520.0.0" is 3.520.0.0).
struct FileVersion {
    uint32_t high;  // first << 16 | second
    uint32_t low;   // third << 16 | fourth
};
// False when the file's name carries no version.
bool SharedObjectVersion(const char *path, FileVersion *version);
// Whether the fixed-path copy wins: only with a strictly higher version (high word first).
bool PreferFixedCopy(const FileVersion &searched, const FileVersion &fixed);
// A copy at the fixed path that is smaller than 20000 bytes and carries no version is set
// aside as "<folder>/<stem>.bad" (replacing such a file) before anything loads. True when moved.
bool SetAsideDamagedCopy(const char *path);
// Loads both (fixed_path may be null or empty: no fixed copy) and keeps the one the rules
// choose: the other when one fails, the searched copy when both are the same module or when
// a version is missing. Null when neither loads.
void *LoadPreferredCopy(const char *search_name, const char *fixed_path);

// The full file name of a loaded module, or empty.
std::string ModuleFileName(void *module);

}  // namespace ifx::odbc
