// A library that reports the module file name that its own copy of the host code sees.
#include <cstring>
#include <string>

#include "host/process.h"

extern "C" __attribute__((visibility("default"))) std::size_t host_probe_module_file_name(char *buf,
                                                                                          std::size_t size) {
    const std::string name = ifx::host::module_file_name();
    if (size == 0) return name.size();
    const std::size_t n = name.size() < size - 1 ? name.size() : size - 1;
    std::memcpy(buf, name.data(), n);
    buf[n] = '\0';
    return name.size();
}
