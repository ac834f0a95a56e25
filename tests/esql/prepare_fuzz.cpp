// Feeds arbitrary statement texts through prepare and describe: the tokenizer, the rewrite
// rules and the DDL parser must neither crash nor read outside the text.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "esql/esql.h"
#include "esql/esql_control.h"

namespace {
// The fuzzer's scratch folder goes when the run ends.
const char *g_scratch_dir = nullptr;
void RemoveScratchDir() {
    if (g_scratch_dir) std::filesystem::remove_all(g_scratch_dir);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static char dir[] = "/tmp/esqlfuzz.XXXXXX";
    if (!mkdtemp(dir))
        abort();
    g_scratch_dir = dir;
    atexit(RemoveScratchDir);
    setenv("IFX_EMBED_DATA", dir, 1);
    if (esqlctl_create_server("fz", 1) || esqlctl_create_database("fz", "db", ESQLCTL_DB_LOG))
        abort();
    std::strcpy(esql_login_get()->server, "fz");
    if (esql_connect(1, 0, "db", "c", nullptr, 1) ||
        esql_execute_immediate("create table t (a serial, b char(10), c text, d datetime year to second)"))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string sql(reinterpret_cast<const char *>(data), size);
    // DDL would change the schema every run; statements that only read or describe stay
    if (esql_prepare(1, "s", sql.c_str(), 0, 0, static_cast<int32_t>(sql.size()), 0, 0) == 0) {
        esql_sqlda *d = nullptr;
        esql_describe(esql_find(1, "s", ESQL_FIND_STMT), &d);
        esql_release(d, ESQL_RELEASE_SQLDA);
        esql_free("s");
    }
    return 0;
}
