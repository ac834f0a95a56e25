// Feeds arbitrary statement texts through prepare and describe: the tokenizer, the rewrite
// rules, the DDL parser and the stored-procedure parser must neither crash nor read outside
// the text. Calls of the procedures made at start-up also run, a few rows each.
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
    // procedures that only read, whose loops stay short whatever their arguments
    for (const char *proc : {
             "create procedure fz_gen(n int) returning int, char(10); define i int;\n"
             "  for i = 1 to min(n, 20) return i, 'r' || i with resume; end for end procedure",
             "create function fz_one(a int default 1, b varchar(10) default 'x') returning int as v;\n"
             "  return a + length(b); end function",
             "create procedure fz_each() returning int; define k int;\n"
             "  foreach select a into k from t return k with resume; end foreach end procedure",
             "create procedure fz_err(x int) returning int;\n"
             "  on exception in (-746) return -1; end exception;\n"
             "  if x < 0 then raise exception -746, 0, 'negative'; end if return fz_one(x); end procedure"})
        if (esql_execute_immediate(proc))
            abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string sql(reinterpret_cast<const char *>(data), size);
    // DDL would change the schema every run; statements that only read or describe stay
    if (esql_prepare(1, "s", sql.c_str(), 0, 0, static_cast<int32_t>(sql.size()), 0, 0) == 0) {
        esql_sqlda *d = nullptr;
        int32_t type = esql_describe(esql_find(1, "s", ESQL_FIND_STMT), &d);
        esql_release(d, ESQL_RELEASE_SQLDA);
        if (type == ESQL_SQ_EXECPROC &&
            esql_declare(esql_find(1, "k", ESQL_FIND_NEWCURSOR), esql_find(1, "s", ESQL_FIND_DECLSTMT), 0) == 0) {
            esql_stmt *k = esql_find(1, "k", ESQL_FIND_CURSOR);
            if (esql_open(k, nullptr) == 0)
                for (int n = 0; n < 8 && esql_fetch(k, nullptr) == 0; ++n) {
                }
            esql_close("k");
            esql_free("k");
        }
        esql_free("s");
    }
    return 0;
}
