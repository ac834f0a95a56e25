// Feeds arbitrary statement texts through prepare and describe (of columns and markers),
// and runs the queries among them and the calls of the procedures made at start-up, a few
// rows each: the tokenizer, the rewrite rules, the translator, the DDL parser, the
// stored-procedure parser and the server's SQL functions must neither crash nor read
// outside the text.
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
    const char *setup[] = {
        "create table t (a serial, b char(10), c text, d datetime year to second)",
        "create table u (k integer, m decimal(16,4), y money(8,2), dt date, iv interval day(3) to second, "
        "hm datetime hour to minute, v varchar(20))",
        "insert into t (b, d) values ('x', '2003-04-05 10:11:12')",
        "insert into u values (1, 12.5, 3.25, '04/05/2003', '1 02:03:04', '10:11', 'abc')",
        "insert into u values (2, -0.0001, 0, today, '-5 00:00:00', '23:59', null)",
    };
    if (esql_connect(1, 0, "db", "c", nullptr, 1))
        abort();
    for (const char *s : setup)
        if (esql_execute_immediate(s))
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
    // DDL and data changes would change the database every run; texts are only prepared,
    // described and, when they are queries, read
    if (esql_prepare(1, "s", sql.c_str(), 0, 0, static_cast<int32_t>(sql.size()), 0, 0) == 0) {
        esql_stmt *st = esql_find(1, "s", ESQL_FIND_STMT);
        esql_sqlda *d = nullptr, *in = nullptr;
        int32_t type = esql_describe(st, &d);
        esql_describe_input(st, &in);
        bool rows = (type == ESQL_SQ_SELECT && d && d->sqld > 0) || type == ESQL_SQ_EXECPROC;
        if (rows && (!in || in->sqld == 0) &&
            esql_declare(esql_find(1, "cur", ESQL_FIND_NEWCURSOR), esql_find(1, "s", ESQL_FIND_DECLSTMT), 0) == 0) {
            esql_stmt *cur = esql_find(1, "cur", ESQL_FIND_CURSOR);
            char buf[256];
            int16_t ind;
            esql_sqlvar v{};
            v.sqltype = ESQL_CSTRINGTYPE;
            v.sqllen = sizeof buf;
            v.sqldata = buf;
            v.sqlind = &ind;
            esql_sqlda out{};
            out.sqld = 1;
            out.sqlvar = &v;
            if (esql_open(cur, nullptr) == 0)
                for (int k = 0; k < 8 && esql_fetch(cur, d && d->sqld > 0 ? &out : nullptr) == 0; ++k) {
                }
            esql_close("cur");
            esql_free("cur");
        }
        esql_release(d, ESQL_RELEASE_SQLDA);
        esql_release(in, ESQL_RELEASE_SQLDA);
        esql_free("s");
    }
    return 0;
}
