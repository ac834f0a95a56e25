// The driver image is the objects of the subsystems linked together. This unit names the
// image for tools that read it and holds the library's constructor and destructor, which
// stand in for the loader's process attach and detach. It is linked last, so the
// constructor runs after every static initialiser of the other units (and, at unload, the
// destructor before their static destructors when the library is closed).
#include <dlfcn.h>

#include "odbc/core/driver_startup.h"

extern "C" {
extern const char ifx_driver_image_id[];
[[gnu::used]] const char ifx_driver_image_id[] =
#if IFX_WIDE
    "ifxdrvw";
#else
    "ifxdrv";
#endif
}

namespace {

// A constructor cannot refuse the load: a failed attach leaves the driver uninitialised, and
// every call then answers SQL_ERROR.
__attribute__((constructor)) void LibraryAttach() {
    Dl_info info{};
    void *module = dladdr(reinterpret_cast<void *>(&LibraryAttach), &info) ? info.dli_fbase : nullptr;
    ifx::odbc::DriverDllMain(module, ifx::odbc::kProcessAttach);
}

__attribute__((destructor)) void LibraryDetach() { ifx::odbc::DriverDllMain(nullptr, ifx::odbc::kProcessDetach); }

}  // namespace
