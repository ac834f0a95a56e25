// The agent's layer over the Informix client runtime (the embedded server's esql.h services).
#include "drv_inf/agent_esql_runtime.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_inf/agent_messages.h"
#include "host/informix_env.h"
#include "host/process.h"
#include "util/alloc.h"
#include "util/log.h"

namespace ifx::agent {

namespace {

// Process-wide settings of _set_globals; written only under the agent's process mutex.
int g_delimident = 0;
const char *g_forceOnline = nullptr;  // "1" when OnLine is forced, else none
int g_dormantAlways = 0;

// The connection the agent last made current on this thread. Together with the record's
// currentThread it tells whether a connection is this thread's current one: another
// connection made current here, or this one taken by another thread, both clear it.
thread_local const PhysicalConnection *t_current = nullptr;

bool IsCurrentHere(const PhysicalConnection *pc) {
    return !pc->dormant && t_current == pc && pc->currentThread == host::thread_id();
}

void MarkCurrent(PhysicalConnection *pc) {
    pc->dormant = 0;
    pc->currentThread = host::thread_id();
    t_current = pc;
}

void MarkDormant(PhysicalConnection *pc) {
    pc->dormant = 1;
    pc->currentThread = 0;
    if (t_current == pc) t_current = nullptr;
}

int32_t SqlCode() { return esql_sqlca_get()->sqlcode; }

// Step 1 of every wrapper: make the connection current unless it already is on this thread.
bool Activate(PhysicalConnection *pc) {
    if (IsCurrentHere(pc)) return true;
    if (esql_set_connection(0, pc->name, 0) != 0) return false;
    MarkCurrent(pc);
    return true;
}

// Steps 3 and 4: post the failure, then go dormant again when every call must.
int Finish(PhysicalConnection *pc, int rc, AgentMessageQueue *queue, bool post) {
    if (post && queue) PostSqlcaError(queue);
    if (g_dormantAlways && !pc->inXa && _set_dormant(pc) != 0) return -1;
    return rc;
}

int Wrap(PhysicalConnection *pc, AgentMessageQueue *queue, int32_t (*call)(PhysicalConnection *, const void *),
         const void *arg) {
    if (!Activate(pc)) return -1;
    const int rc = call(pc, arg);
    return Finish(pc, rc, queue, rc != 0);
}

void CopyLoginField(char *dst, const char *src) {
    // Each field holds at most 18 characters and its terminator.
    snprintf(dst, ESQL_LOGIN_FIELD, "%.18s", src ? src : "");
}

void FreeText(char *&p, bool wipe = false) {
    if (p && wipe) explicit_bzero(p, strlen(p));
    free(p);
    p = nullptr;
}

}  // namespace

void FreePhysicalTexts(PhysicalConnection *pc) {
    FreeText(pc->database);
    FreeText(pc->service);
    FreeText(pc->protocol);
    FreeText(pc->host);
    FreeText(pc->server);
    FreeText(pc->user);
    FreeText(pc->password, true);
    FreeText(pc->clientLocale);
    FreeText(pc->name);
}

int _read_delimident() {
    std::optional<std::string> v = host::informix_env_value("DELIMIDENT");
    // One character only, as a two-byte registry read would take it.
    return v && v->size() == 1 && ((*v)[0] == 'Y' || (*v)[0] == 'y') ? 1 : 0;
}

int _set_globals(int forceOnline, int forceDormant) {
    g_delimident = _read_delimident();
    g_forceOnline = forceOnline ? "1" : nullptr;
    g_dormantAlways = forceDormant ? 1 : 0;
    return 0;
}

bool DormantAfterEveryCall() { return g_dormantAlways != 0; }

void _fill_login(const PhysicalConnection *pc) {
    esql_login *login = esql_login_get();
    CopyLoginField(login->host, pc->host);
    CopyLoginField(login->user, pc->user);
    CopyLoginField(login->password, pc->password);
    CopyLoginField(login->service, pc->service);
    CopyLoginField(login->protocol, pc->protocol);
    CopyLoginField(login->server, pc->server);
#if IFX_WIDE
    login->client_locale = (pc->wide && pc->clientLocale && pc->clientLocale[0]) ? pc->clientLocale : nullptr;
#else
    login->client_locale = nullptr;
#endif
}

namespace {

void WipeLoginPassword() {
    esql_login *login = esql_login_get();
    explicit_bzero(login->password, sizeof login->password);
}

}  // namespace

int _connect(PhysicalConnection *pc, AgentMessageQueue *queue) {
    _fill_login(pc);
    const int rc = esql_connect(1, 0, pc->database, pc->name, nullptr, 1);
    // The runtime has read the login block; the password need not stay in it.
    WipeLoginPassword();
    if (rc == 0) {
        const esql_sqlca *ca = esql_sqlca_get();
        pc->delimident = g_delimident;
        pc->logged = ca->sqlwarn[1] == 'W';
        pc->ansi = ca->sqlwarn[2] == 'W';
        pc->online = g_forceOnline ? (g_forceOnline[0] == '1') : (ca->sqlwarn[3] == 'W');
        MarkCurrent(pc);
    } else if (queue) {
        PostSqlcaError(queue);
    }
    return rc;
}

int _disconnect(PhysicalConnection *pc, AgentMessageQueue *queue) {
    if (!Activate(pc)) return -1;
    int rc = esql_disconnect(0, pc->name, 0, 0);
    if (rc == -1802) {
        // The runtime would not take the connection by name: disconnect it as the current one.
        if (esql_set_connection(0, pc->name, 0) == 0) {
            pc->dormant = 0;
            rc = esql_disconnect(3, nullptr, 0, 0);
        } else {
            rc = SqlCode();
        }
    }
    if (rc != 0 && queue) PostSqlcaError(queue);
    if (t_current == pc) t_current = nullptr;
    pc->currentThread = 0;
    return rc;
}

int _xa_open(PhysicalConnection *pc, const esql_xa_switch &sw, char *info, int rmid, long flags) {
    const int rc = sw.xa_open_entry(info, rmid, flags);
    WipeLoginPassword();
    if (rc == 0) MarkCurrent(pc);
    return rc;
}

int _set_dormant(PhysicalConnection *pc) {
    if (pc->dormant) return -1;
    const int rc = esql_set_connection(0, pc->name, 1);
    if (rc == 0) MarkDormant(pc);
    return rc;
}

int _begin_work(PhysicalConnection *pc, AgentMessageQueue *queue) {
    return Wrap(pc, queue, [](PhysicalConnection *, const void *) { return esql_begin_work(1); }, nullptr);
}

int _commit_work(PhysicalConnection *pc, AgentMessageQueue *queue) {
    return Wrap(pc, queue, [](PhysicalConnection *, const void *) { return esql_commit_work(); }, nullptr);
}

int _rollback_work(PhysicalConnection *pc, AgentMessageQueue *queue) {
    return Wrap(pc, queue, [](PhysicalConnection *, const void *) { return esql_rollback_work(); }, nullptr);
}

int _prepare_statement(PhysicalConnection *pc, const char *statement, const char *text, AgentMessageQueue *queue) {
    if (!Activate(pc)) return -1;
    const int rc = esql_prepare(1, statement, text, 0, 0, -1, 0, 0);
    return Finish(pc, rc, queue, rc != 0);
}

int _execute_statement(PhysicalConnection *pc, const char *statement, esql_sqlda *input, AgentMessageQueue *queue) {
    if (!Activate(pc)) return -1;
    int rc;
    if (esql_stmt *st = esql_find(1, statement, ESQL_FIND_STMT))
        rc = esql_execute(st, (input && input->sqld > 0) ? input : nullptr);
    else
        rc = SqlCode();
    return Finish(pc, rc, queue, rc != 0);
}

int _free_statement(PhysicalConnection *pc, const char *statement, AgentMessageQueue *queue) {
    if (!Activate(pc)) return -1;
    const int rc = esql_free(statement);
    return Finish(pc, rc, queue, rc != 0);
}

int _free_cursor(PhysicalConnection *pc, const char *cursor, AgentMessageQueue *queue) {
    return _free_statement(pc, cursor, queue);
}

int _declare_cursor(PhysicalConnection *pc, const char *statement, const char *cursor, AgentMessageQueue *queue) {
    if (!Activate(pc)) return -1;
    int rc;
    esql_stmt *cur = esql_find(1, cursor, ESQL_FIND_NEWCURSOR);
    esql_stmt *st = cur ? esql_find(1, statement, ESQL_FIND_DECLSTMT) : nullptr;
    rc = (cur && st) ? esql_declare(cur, st, ESQL_CURSOR_HOLD) : SqlCode();
    return Finish(pc, rc, queue, rc != 0);
}

int _open_cursor(PhysicalConnection *pc, const char *cursor, esql_sqlda *input, AgentMessageQueue *queue) {
    if (!Activate(pc)) return -1;
    int rc;
    if (esql_stmt *cur = esql_find(1, cursor, ESQL_FIND_CURSOR))
        rc = esql_open(cur, (input && input->sqld > 0) ? input : nullptr);
    else
        rc = SqlCode();
    return Finish(pc, rc, queue, rc != 0);
}

int _fetch_cursor(PhysicalConnection *pc, CursorReader *cursor, esql_sqlda *output, AgentMessageQueue *queue) {
    if (!Activate(pc)) return -1;
    // The runtime checks the handle on every fetch, so a cursor freed since is an error, never a
    // stale read.
    if (!cursor->handle) cursor->handle = esql_find(1, cursor->name, ESQL_FIND_CURSOR);
    const int rc = cursor->handle ? esql_fetch(cursor->handle, output) : SqlCode();
    // The end of the rows (100) is posted too.
    return Finish(pc, rc, queue, rc != 0);
}

int _close_cursor(PhysicalConnection *pc, const char *cursor, AgentMessageQueue *queue) {
    if (!Activate(pc)) return -1;
    const int rc = esql_close(cursor);
    return Finish(pc, rc, queue, rc != 0);
}

int _execute_immediate(PhysicalConnection *pc, const char *text, AgentMessageQueue *queue) {
    if (!Activate(pc)) return -1;
    const int rc = esql_execute_immediate(text);
    return Finish(pc, rc, queue, rc != 0);
}

int _describe_statement(PhysicalConnection *pc, const char *statement, esql_sqlda **out, AgentMessageQueue *queue) {
    *out = nullptr;
    if (!Activate(pc)) return -1;
    int rc;
    if (esql_stmt *st = esql_find(1, statement, ESQL_FIND_STMT)) {
        esql_sqlda *rt = nullptr;
        rc = esql_describe(st, &rt);
        if (rc >= 0 && rt) *out = _copy_sqlda(rt);
        if (rt) esql_release(rt, ESQL_RELEASE_SQLDA);
    } else {
        rc = SqlCode();
    }
    return Finish(pc, rc, queue, rc < 0);
}

int _set_isolation(PhysicalConnection *pc, int32_t level, int32_t, AgentMessageQueue *queue) {
    const char *text = nullptr;
    switch (level) {
        case 1: text = "set isolation to dirty read"; break;
        case 2: text = "set isolation to committed read"; break;
        case 4:
        case 8: text = "set isolation to repeatable read"; break;
        default: break;
    }
    if (!text) {
        // No call for an unknown level; the connection still goes dormant when every call must.
        if (g_dormantAlways && !pc->inXa) _set_dormant(pc);
        return -1;
    }
    if (!Activate(pc)) return -1;
    esql_static_stmt rec;
    esql_static_init(&rec);
    const int rc = esql_static_exec(&rec, text);
    return Finish(pc, rc, queue, rc != 0);
}

int _error_text(int32_t informixError, char *buf, std::size_t size) {
    char tmpl[300] = "";
    const int32_t r = esql_message_text(informixError, tmpl, sizeof tmpl, nullptr);
    const char *token = esql_sqlca_get()->sqlerrm;
    std::string text;
    if (r >= -1230 && r <= -1227) {
        // No message file: the token alone.
        text = token;
    } else {
        // The token goes where the template's first "%s" stands; the template is never used as
        // a format, so a stray conversion in a message file cannot read the stack.
        text = tmpl;
        const std::size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, token);
        const std::size_t dot = text.rfind('.');
        if (dot != std::string::npos) text.erase(dot + 1);
    }
    text += " (" + std::to_string(informixError) + ")";
    log_printf(LL_INFO, "agent_esql_runtime", __LINE__, "** %s", text.c_str());
    if (buf && size > 0) snprintf(buf, size, "%s", text.c_str());
    return 0;
}

esql_sqlda *_alloc_sqlda(int n) {
    auto *d = static_cast<esql_sqlda *>(s_alloc(1, sizeof(esql_sqlda)));
    d->sqld = static_cast<int16_t>(n);
    d->sqlvar = static_cast<esql_sqlvar *>(s_alloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(esql_sqlvar)));
    for (int i = 0; i < n; ++i) {
        d->sqlvar[i].sqltype = ESQL_CSTRINGTYPE;
        d->sqlvar[i].sqllen = 1;
        d->sqlvar[i].sqlitype = ESQL_CSHORTTYPE;
        d->sqlvar[i].sqlilen = 2;
    }
    return d;
}

esql_sqlda *_copy_sqlda(const esql_sqlda *source) {
    if (!source) return nullptr;
    auto *d = static_cast<esql_sqlda *>(s_alloc(1, sizeof(esql_sqlda)));
    *d = *source;
    d->desc_next = nullptr;
    const int n = source->sqld > 0 ? source->sqld : 0;
    d->sqlvar = static_cast<esql_sqlvar *>(s_alloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(esql_sqlvar)));
    for (int i = 0; i < n; ++i) {
        d->sqlvar[i] = source->sqlvar[i];
        d->sqlvar[i].sqlname = s_strdup(source->sqlvar[i].sqlname);
    }
    return d;
}

void _free_sqlda(esql_sqlda *d) {
    if (!d) return;
    for (int i = 0; i < d->sqld; ++i) {
        esql_sqlvar &v = d->sqlvar[i];
        if (v.sqltype == ESQL_CLOCATORTYPE && v.sqldata) esql_locator_release(reinterpret_cast<esql_locator *>(v.sqldata));
        free(v.sqlname);
    }
    free(d->sqlvar);
    free(d);
}

int IsLongType(int32_t informixType) {
    const int32_t t = informixType & 0xFFFF;
    return t == ESQL_SQLBYTES || t == ESQL_SQLTEXT;
}

}  // namespace ifx::agent
