// Shared fixture of the embedded server's tests: a fresh HOME and data directory, one
// server, and small helpers over the runtime's services.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "esql/esql.h"
#include "esql/esql_control.h"

namespace esqltest {

inline int32_t sqlcode() { return esql_sqlca_get()->sqlcode; }
inline int32_t isam() { return esql_sqlca_get()->sqlerrd[1]; }
inline std::string token() { return esql_sqlca_get()->sqlerrm; }

inline void set_login(const char *server, const char *user = "", const char *password = "") {
    esql_login *l = esql_login_get();
    std::memset(l, 0, sizeof *l);
    std::strncpy(l->server, server, ESQL_LOGIN_FIELD - 1);
    std::strncpy(l->user, user, ESQL_LOGIN_FIELD - 1);
    std::strncpy(l->password, password, ESQL_LOGIN_FIELD - 1);
}

inline int32_t connect(const char *db, const char *name) { return esql_connect(1, 0, db, name, nullptr, 1); }

inline int32_t run(const std::string &sql) { return esql_execute_immediate(sql.c_str()); }

// Rows of a query as text (NULL as "<null>"), fetched through prepare, declare, open, fetch.
struct Result {
    int32_t rc = 0;  // first failing SQLCODE, 0 when the query ran to its end
    std::vector<std::vector<std::string>> rows;
    int32_t isam = 0;   // the failure's ISAM code and message token (the clean-up clears the sqlca)
    std::string token;
};

// Input values of text for a statement's markers (nullptr: NULL), as the agent binds them.
struct TextInputs {
    std::vector<std::string> text;
    std::vector<int16_t> ind;
    std::vector<esql_sqlvar> vars;
    esql_sqlda da{};
    explicit TextInputs(const std::vector<const char *> &values)
        : text(values.size()), ind(values.size()), vars(values.size()) {
        for (size_t i = 0; i < values.size(); ++i) {
            text[i] = values[i] ? values[i] : "";
            ind[i] = values[i] ? 0 : -1;
            vars[i].sqltype = ESQL_CSTRINGTYPE;
            vars[i].sqllen = static_cast<int32_t>(text[i].size() + 1);
            vars[i].sqldata = text[i].data();
            vars[i].sqlind = &ind[i];
        }
        da.sqld = static_cast<int16_t>(values.size());
        da.sqlvar = vars.data();
    }
    esql_sqlda *get() { return vars.empty() ? nullptr : &da; }
};

inline Result query(const std::string &sql, const char *stmt = "q_st", const char *cur = "q_cur",
                    esql_sqlda *input = nullptr) {
    Result r;
    auto failed = [&](int32_t rc) {
        r.isam = esql_sqlca_get()->sqlerrd[1];
        r.token = esql_sqlca_get()->sqlerrm;
        return r.rc = rc;
    };
    if (failed(esql_prepare(1, stmt, sql.c_str(), 0, 0, -1, 0, 0)) != 0)
        return r;
    esql_sqlda *d = nullptr;
    int32_t type = esql_describe(esql_find(1, stmt, ESQL_FIND_STMT), &d);
    if (type < 0) {
        failed(type);
        return r;
    }
    int n = d->sqld;
    esql_release(d, ESQL_RELEASE_SQLDA);
    if (failed(esql_declare(esql_find(1, cur, ESQL_FIND_NEWCURSOR), esql_find(1, stmt, ESQL_FIND_DECLSTMT),
                            ESQL_CURSOR_HOLD)) != 0)
        return r;
    esql_stmt *c = esql_find(1, cur, ESQL_FIND_CURSOR);
    if (failed(esql_open(c, input)) != 0)
        return r;
    std::vector<std::vector<char>> bufs(static_cast<size_t>(n), std::vector<char>(1024));
    std::vector<int16_t> inds(static_cast<size_t>(n));
    std::vector<esql_sqlvar> vars(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        vars[i].sqltype = ESQL_CSTRINGTYPE;
        vars[i].sqllen = 1024;
        vars[i].sqldata = bufs[i].data();
        vars[i].sqlind = &inds[i];
    }
    esql_sqlda out{};
    out.sqld = static_cast<int16_t>(n);
    out.sqlvar = vars.data();
    for (;;) {
        int32_t f = esql_fetch(c, &out);
        if (f == 100)
            break;
        if (f != 0) {
            failed(f);
            break;
        }
        std::vector<std::string> row;
        for (int i = 0; i < n; ++i)
            row.push_back(inds[i] < 0 ? "<null>" : std::string(bufs[i].data()));
        r.rows.push_back(row);
    }
    esql_close(cur);
    esql_free(cur);
    esql_free(stmt);
    return r;
}

// A described column as a test expects it.
struct Described {
    const char *name;
    int16_t type;
    int32_t len;
};
inline void expect_columns(const esql_sqlda *d, const std::vector<Described> &want) {
    ASSERT_EQ(d->sqld, static_cast<int16_t>(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_STREQ(d->sqlvar[i].sqlname, want[i].name) << i;
        EXPECT_EQ(d->sqlvar[i].sqltype, want[i].type) << i;
        EXPECT_EQ(d->sqlvar[i].sqllen, want[i].len) << i;
    }
}

// The rows of a query, each one's columns joined by "|"; a failure is the row "error <code>".
inline std::vector<std::string> lines(const std::string &sql) {
    Result r = query(sql, "l_st", "l_cur");
    std::vector<std::string> out;
    if (r.rc)
        out.push_back("error " + std::to_string(r.rc));
    for (auto &row : r.rows) {
        std::string line;
        for (size_t k = 0; k < row.size(); ++k)
            line += (k ? "|" : "") + row[k];
        out.push_back(line);
    }
    return out;
}

// The one value of a one-row, one-column query ("" on failure).
inline std::string value(const std::string &sql) {
    Result r = query(sql, "v_st", "v_cur");
    return r.rc == 0 && r.rows.size() == 1 && r.rows[0].size() == 1 ? r.rows[0][0] : "";
}

// A child process running body, which is given a pipe's write end to the parent and a read end
// from it; the child exits with body's result.
struct Child {
    pid_t pid = -1;
    int from = -1, to = -1;  // the parent's ends
    // Closes the parent's ends and waits: the exit status, or minus the signal that ended it.
    int wait() {
        for (int fd : {from, to})
            if (fd >= 0)
                close(fd);
        from = to = -1;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid)
            return -1000;
        return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
    }
};

inline Child spawn(const std::function<int(int to_parent, int from_parent)> &body) {
    int up[2], down[2];
    Child c;
    if (pipe(up) != 0 || pipe(down) != 0)
        return c;
    c.pid = fork();
    if (c.pid == 0) {
        close(up[0]);
        close(down[1]);
        _exit(body(up[1], down[0]));
    }
    close(up[1]);
    close(down[0]);
    c.from = up[0];
    c.to = down[1];
    return c;
}

class EsqlTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        char tmpl[] = "/tmp/esqltest.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        setenv("HOME", dir.c_str(), 1);
        setenv("IFX_EMBED_DATA", (dir + "/data").c_str(), 1);
        unsetenv("INFORMIXSERVER");
        unsetenv("DELIMIDENT");
        esqlctl_reset();
        esqlctl_log_enable(1);
        ASSERT_EQ(esqlctl_create_server("srv1", 1), 0);
        set_login("srv1");
    }
    void TearDown() override {
        esqlctl_reset();
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // A logged database "db1" on srv1, connected as "c1".
    void open_db(int kind = ESQLCTL_DB_LOG, const char *db = "db1", const char *name = "c1") {
        ASSERT_EQ(esqlctl_create_database("srv1", db, kind), 0);
        ASSERT_EQ(connect(db, name), 0);
    }
    bool logged(const std::string &needle) {
        char buf[2048];
        for (int i = 0, n = esqlctl_log_count(); i < n; ++i) {
            esqlctl_log_line(i, buf, sizeof buf);
            if (std::strstr(buf, needle.c_str()))
                return true;
        }
        return false;
    }
};

} // namespace esqltest
