// Runs the statements of a data source's initial-SQL file on a new physical connection.
#include "drv_inf/agent_initial_sql.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "drv_inf/agent_messages.h"
#include "util/log.h"
#include "util/str_util.h"

namespace ifx::agent {

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f' || ch == '\v'; }

void Trim(std::string &s) {
    std::size_t b = 0;
    while (b < s.size() && IsBlank(s[b])) ++b;
    std::size_t e = s.size();
    while (e > b && IsBlank(s[e - 1])) --e;
    s = s.substr(b, e - b);
}

// A name whose last part (after '/' or '\') has no extension gets ".sql".
std::string InitialSqlPath(const char *fileName) {
    std::string path = fileName;
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    if (!hasExtension) path += ".sql";
    return path;
}

void RunStatement(PhysicalConnection *pc, const std::string &statement) {
    log_printf(LL_DEBUG, __FILE__, __LINE__, "execute [%.100s]", statement.c_str());
    const int rc = _execute_immediate(pc, statement.c_str(), nullptr);
    if (rc != 0) _error_text(rc, nullptr, 0);
}

}  // namespace

int RunInitialSqlFile(PhysicalConnection *pc, const char *fileName) {
    const std::string path = InitialSqlPath(fileName);
    FILE *in = fopen(path.c_str(), "r");
    if (!in) {
        log_printf(LL_ERROR, __FILE__, __LINE__, "unable to read from initial SQL file %s (%m)", path.c_str());
        return -1;
    }
    // Whole physical lines: a statement line is never cut into pieces, so no blank is ever put
    // into the middle of a word or literal and no piece is mistaken for a comment.
    std::string line, statement;
    bool pending = false;
    unsigned lines = 0;
    char *buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&buf, &cap, in)) >= 0) {
        ++lines;
        line.assign(buf, static_cast<size_t>(n));
        Trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.back() == ';') {
            line.pop_back();
            Trim(line);
            statement += line;
            RunStatement(pc, statement);
            statement.clear();
            pending = false;
        } else {
            statement += line;
            statement += ' ';
            pending = true;
        }
    }
    free(buf);
    fclose(in);
    if (pending) {
        log_printf(LL_ERROR, __FILE__, __LINE__, "Unterminated SQL request (line %u)", lines);
        return -1;
    }
    return 0;
}

}  // namespace ifx::agent
