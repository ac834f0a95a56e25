// The driver's compiled string table and version record; the texts differ per build (IFX_WIDE).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ifx::host {

// String ids of the table.
enum class ResourceId : std::uint32_t {
    kCaption = 1,             // caption of every message box
    kAgentLoaded = 2,
    kAgentUnloaded = 3,
    kSessionDebugging = 4,
    kInitOdbcLayerFailed = 5,  // attach: handle layer not created
    kInstallDirUnknown = 6,
    kInitParametersFailed = 200,
    kInitNetworkFailed = 201,
    kRequiresWin32 = 202,      // attach: system too old
    kFileName = 203,           // the library's file name
    kDescription = 204,        // the driver's description (set-up name, settings section)
    kVersion = 205,
    kPlatform = 208,
};

// The text of a string, or null when the table has no such id.
const char *resource_string(ResourceId id);
const char *resource_string(std::uint32_t id);

// Copies the string into buf (cut to size - 1 bytes, always terminated when size > 0) and
// returns the number of bytes copied without the terminator; 0 for an unknown id.
std::size_t load_resource_string(std::uint32_t id, char *buf, std::size_t size);

// The version record of the library.
struct VersionInfo {
    const char *file_version;
    const char *product_version;
    const char *file_description;   // the description string
    const char *internal_name;      // the file name string
    const char *original_filename;  // the file name string
};
const VersionInfo &version_info();

}  // namespace ifx::host
