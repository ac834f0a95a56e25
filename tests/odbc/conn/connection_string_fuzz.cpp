// Any connection string parses, completes and copies out without reading or writing past its
// buffers. The installer reads an empty private configuration.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "odbc/conn/connection_string.h"

namespace {
// The fuzzer's scratch folder goes when the run ends.
const char *g_scratch_dir = nullptr;
void RemoveScratchDir() {
    if (g_scratch_dir) std::filesystem::remove_all(g_scratch_dir);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static char dir[] = "/tmp/ifx-connfuzz-XXXXXX";
    if (mkdtemp(dir)) {
        g_scratch_dir = dir;
        atexit(RemoveScratchDir);
        setenv("ODBCSYSINI", dir, 1);
        setenv("ODBCINI", (std::string(dir) + "/user.ini").c_str(), 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace ifx::odbc;
    if (size < 2) return 0;
    const int mode = data[0] & 3;
    const int32_t out_size = data[1];
    std::string input(reinterpret_cast<const char *>(data + 2), size - 2);
    ConnectRequest r;
    r.input = input.c_str();
    r.completion_mode = mode;
    r.width_mark = (data[0] & 4) ? 'W' : 'A';
    ConnectPlan plan;
    if (PrepareConnect(r, &plan, nullptr, nullptr) == ConnectPrepareResult::kReady) {
        std::vector<char> out(static_cast<size_t>(out_size) + 1);
        int16_t len = 0;
        CopyCompletedString(plan.completed, out.data(), out_size, &len);
    }
    ClearConnectOptionsBlock();
    return 0;
}
