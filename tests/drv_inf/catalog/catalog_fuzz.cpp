// Fuzz target for the two readers of outside text in the catalog operations: the procedure
// header parser (procedure source from the server's catalog) and the template arguments made
// from an application's names. The first byte chooses. Checked: the parser answers 0, 15 or 68
// and numbers each list from 1; a name never leaves the SQL literal it is inserted into, so the
// expanded text outside literals is the template's own whatever the name holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "drv_inf/agent_catalog_template.h"
#include "drv_inf/agent_procedure_header.h"
#include "seam/sql_template.h"
#include "util/mem_pool.h"

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

void Header(const std::string &source) {
    std::vector<ifx::agent::ProcColumnDesc> out;
    const int32_t rc = ifx::agent::ParseProcHeader("o", "p", 1, source, out);
    Check(rc == 0 || rc == 15 || rc == 68);
    int32_t next[6] = {1, 1, 1, 1, 1, 1};
    for (const auto &d : out) {
        Check(d.columnType == 1 || d.columnType == 5);
        Check(d.ordinal == next[d.columnType]++);
        Check(d.columnType == 1 || d.name == "RETURN VALUE");
    }
}

// The text with every literal's content removed ('' stays for each literal).
std::string OutsideLiterals(const std::string &sql) {
    std::string out;
    for (size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] != '\'') {
            out += sql[i];
            continue;
        }
        for (++i; i < sql.size(); ++i) {
            if (sql[i] != '\'') continue;
            if (i + 1 < sql.size() && sql[i + 1] == '\'') {
                ++i;
                continue;
            }
            break;
        }
        out += "''";
    }
    return out;
}

std::string Expand(const std::string &tmpl, const char *owner, const char *table) {
    ifx::agent::TemplateArgs args;
    args.Pattern(2, owner, true);
    args.Pattern(3, table);
    args.Name(4, table);
    mem_pool pool;
    mpl_pool_init(&pool);
    SqlTemplateExpand(&pool, tmpl, args.Array(), args.Size());
    std::string text = static_cast<const char *>(mpl_seal_object(&pool));
    mpl_release_all(&pool);
    return text;
}

// A harmless name that the template reads as it reads `name`: all, a pattern or a plain name.
const char *Stand_in(const std::string &name) {
    std::string copy = name;
    if (IsMatchAll(copy.c_str())) return "%";
    return HasWildcard(copy.data()) ? "x%" : "x";
}

void Names(const std::string &owner, const std::string &table) {
    static const std::string tmpl = ifx::agent::CompileCatalogTemplate(
        "SELECT 'Q', T.OWNER FROM t T WHERE {match T.OWNER 2}{match T.TABNAME 3}{if 4}T.X = '{4}' AND {end}1 = 1");
    const std::string got = Expand(tmpl, owner.c_str(), table.c_str());
    std::string stripped = owner;
    if (stripped.size() >= 2 && stripped.front() == '\'' && stripped.back() == '\'') stripped = stripped.substr(1, stripped.size() - 2);
    const std::string want = Expand(tmpl, Stand_in(stripped), Stand_in(table));
    Check(OutsideLiterals(got) == OutsideLiterals(want));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // Names reach the agent as C strings: they end at a NUL.
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] & 1) {
        Header(rest);
        return 0;
    }
    rest = rest.substr(0, rest.find('\0'));
    const size_t cut = rest.find('\n');
    Names(rest.substr(0, cut), cut == std::string::npos ? "" : rest.substr(cut + 1));
    return 0;
}
