// Facts about the running process and its user: clocks, ids, names and folders.
#pragma once

#include <cstdint>
#include <string>

namespace ifx::host {

// Milliseconds since an arbitrary fixed point (the system's boot); wraps after 2^32 ms, as
// 32-bit tick counts do. Only differences and uniqueness-of-names uses are meaningful.
std::uint32_t tick_count();

// The process id.
std::uint32_t process_id();

// The kernel's id of the calling thread (unique among the live threads of the system).
std::uint32_t thread_id();

// Login name of the effective user; empty when it cannot be read.
std::string user_name();

// The user's home folder: $HOME; empty when it is not set.
std::string home_directory();

// The folder for temporary files: $TMPDIR when it is set and not empty, else "/tmp".
// No trailing '/' (except for "/" itself); callers append "/name".
std::string temp_directory();

// Base name of argv[0] (from /proc/self/cmdline), e.g. "isql" for "/usr/bin/isql";
// empty when it cannot be read.
std::string program_name();

// Absolute path of the shared object (or executable) that contains this library's code,
// e.g. ".../libifxdrvw.so"; empty when it cannot be found.
std::string module_file_name();

}  // namespace ifx::host
