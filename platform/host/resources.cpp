// The string table and version record of this build. The library's file name is the real
// shared object's, since that is what the loader and the installer know it by.
#include "host/resources.h"

#include <cstring>

namespace ifx::host {

namespace {

// Lookups scan a constant table and return a pointer to its literal, which lives as long as the
// library stays loaded and must not be freed. The copying form uses the same lookup and cuts the
// text to the caller's buffer. IFX_WIDE picks two macros that feed both the table and the version
// record, so the two agree in either build.
struct Entry {
    std::uint32_t id;
    const char *text;
};

#if IFX_WIDE
#define IFX_RES_FILE_NAME "libifxdrvw.so"
#define IFX_RES_DESCRIPTION "Quorvane Vusk for Informix 2000 (Unicode)"
#else
#define IFX_RES_FILE_NAME "libifxdrv.so"
#define IFX_RES_DESCRIPTION "Quorvane Vusk for Informix 2000"
#endif

// Ids jump from 6 to 200 and from 205 to 208, so a row is found by comparing ids, not by position.
constexpr Entry kStrings[] = {
    {1, "Quorvane ODBC"},
    {2, "Quorvane ODBC Agent Loaded."},
    {3, "Quorvane ODBC Agent Unloaded."},
    {4, "Session debugging is enabled.\nCheck %s for details."},
    {5, "Unable to initialize the ODBC layer."},
    {6, "Unable to determine the Quorvane installation directory."},
    {200, "Unable to initialize the working parameters."},
    {201, "Unable to initialize the network layer."},
    {202, "The Quorvane ODBC driver requires Win32."},
    {203, IFX_RES_FILE_NAME},
    {204, IFX_RES_DESCRIPTION},
    {205, "1.39"},
    {208, "WIN32"},
};

constexpr VersionInfo kVersion = {"1.39", "6.3", IFX_RES_DESCRIPTION, IFX_RES_FILE_NAME,
                                  IFX_RES_FILE_NAME};

}  // namespace

const char *resource_string(std::uint32_t id) {
    for (const Entry &e : kStrings)
        if (e.id == id) return e.text;
    return nullptr;
}

const char *resource_string(ResourceId id) { return resource_string(static_cast<std::uint32_t>(id)); }

std::size_t load_resource_string(std::uint32_t id, char *buf, std::size_t size) {
    if (buf == nullptr || size == 0) return 0;
    const char *text = resource_string(id);
    if (text == nullptr) {
        buf[0] = '\0';
        return 0;
    }
    std::size_t n = std::strlen(text);
    // The check above makes size at least 1, so size - 1 cannot wrap. With size 4, "1.39" is cut
    // to n = 3 and stored as "1.3" plus the terminator.
    if (n > size - 1) n = size - 1;
    std::memcpy(buf, text, n);
    buf[n] = '\0';
    return n;
}

const VersionInfo &version_info() { return kVersion; }

}  // namespace ifx::host
