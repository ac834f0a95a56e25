/* A small transaction manager over one release driver, loaded with dlopen as a TM loads a
 * resource manager: the XA switch from zel_xa_switch, the handles of the thread's sessions from
 * SQLGetXaConnect, and the driver's own exported SQLExecDirect (SQLExecDirectW in the Unicode
 * build) on them. Two resource managers, the databases of the data sources xa_stores (rmid 1)
 * and xa_accounts (rmid 2), on one thread.
 *
 *   xa_tm <driver.so> <0 ANSI | 1 Unicode> <password> <scenario>
 *
 * Scenarios: commit, rollback, onephase, readonly, crash (a thread prepares and ends without
 * commit or close; recovery commits), early (a thread ends before prepare), prepare-fault (the
 * second prepare fails: both roll back), commit-fault (the second commit fails once: recovery
 * lists it and the retry commits). The caller checks the rows through the Driver Manager.
 * Exit status: 0 done, 1 a step answered what it should not, 2 usage or loading. */
#include <dlfcn.h>
#include <pthread.h>
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The embedded server's control interface: service numbers for its faults; the function is
 * looked up in the runtime the driver loaded. */
#include "esql/esql_control.h"

/* The X/Open XA records as a Linux transaction manager declares them. */
typedef struct {
    long formatID, gtrid_length, bqual_length;
    char data[128];
} XID;
typedef struct {
    char name[32];
    long flags, version;
    int (*xa_open_entry)(char *, int, long);
    int (*xa_close_entry)(char *, int, long);
    int (*xa_start_entry)(XID *, int, long);
    int (*xa_end_entry)(XID *, int, long);
    int (*xa_rollback_entry)(XID *, int, long);
    int (*xa_prepare_entry)(XID *, int, long);
    int (*xa_commit_entry)(XID *, int, long);
    int (*xa_recover_entry)(XID *, long, int, long);
    int (*xa_forget_entry)(XID *, int, long);
    int (*xa_complete_entry)(int *, int *, int, long);
} xa_switch_t;
#define TMNOFLAGS 0L
#define TMENDRSCAN 0x00800000L
#define TMSTARTRSCAN 0x01000000L
#define TMSUCCESS 0x04000000L
#define TMONEPHASE 0x40000000L
#define XA_OK 0
#define XA_RDONLY 3
#define XAER_RMERR (-3)


static xa_switch_t *sw;
static SQLRETURN (*get_xa_connect)(SQLHDBC *);
static SQLRETURN (*alloc_handle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE *);
static SQLRETURN (*free_handle)(SQLSMALLINT, SQLHANDLE);
static SQLRETURN (*exec_narrow)(SQLHSTMT, SQLCHAR *, SQLINTEGER);
static SQLRETURN (*exec_wide)(SQLHSTMT, SQLWCHAR *, SQLINTEGER);
static void (*fault)(int32_t, int32_t, int32_t, int32_t, const char *);
static char info[2][300];
static int failures;

static void expect(const char *what, int got, int want) {
    if (got == want) return;
    fprintf(stderr, "FAILED: %s answered %d, not %d\n", what, got, want);
    ++failures;
}

static XID make_xid(const char *gtrid, const char *bqual) {
    XID x;
    memset(&x, 0, sizeof x);
    x.formatID = 0x544D;
    x.gtrid_length = (long)strlen(gtrid);
    x.bqual_length = (long)strlen(bqual);
    memcpy(x.data, gtrid, strlen(gtrid));
    memcpy(x.data + x.gtrid_length, bqual, strlen(bqual));
    return x;
}

/* One statement on the connection of the thread's latest xa_open, through the driver's own
 * functions (the Driver Manager knows nothing of these handles). */
static int exec_on_session(const char *sql) {
    SQLHDBC dbc = NULL;
    SQLHSTMT st = NULL;
    if (get_xa_connect(&dbc) != SQL_SUCCESS) return -1;
    if (alloc_handle(SQL_HANDLE_STMT, dbc, &st) != SQL_SUCCESS) return -2;
    SQLRETURN rc;
    if (exec_wide) {
        SQLWCHAR w[256];
        size_t i, n = strlen(sql);
        for (i = 0; i < n && i < 255; ++i) w[i] = (SQLWCHAR)(unsigned char)sql[i];
        w[i] = 0;
        rc = exec_wide(st, w, SQL_NTS);
    } else {
        rc = exec_narrow(st, (SQLCHAR *)sql, SQL_NTS);
    }
    free_handle(SQL_HANDLE_STMT, st);
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? 0 : -3;
}

/* Opens rmid (1 or 2), starts the branch and runs the statement in it. */
static void begin(int rmid, XID *x, const char *sql) {
    expect("xa_open", sw->xa_open_entry(info[rmid - 1], rmid, TMNOFLAGS), XA_OK);
    expect("xa_start", sw->xa_start_entry(x, rmid, TMNOFLAGS), XA_OK);
    expect(sql, exec_on_session(sql), 0);
}

static void end_both(XID *x) {
    expect("xa_end 1", sw->xa_end_entry(x, 1, TMSUCCESS), XA_OK);
    expect("xa_end 2", sw->xa_end_entry(x, 2, TMSUCCESS), XA_OK);
}

static void close_both(void) {
    expect("xa_close 1", sw->xa_close_entry(info[0], 1, TMNOFLAGS), XA_OK);
    expect("xa_close 2", sw->xa_close_entry(info[1], 2, TMNOFLAGS), XA_OK);
}

static void two_branches(XID *x) {
    begin(1, x, "insert into t values (1)");
    begin(2, x, "insert into t values (2)");
    end_both(x);
}

/* A thread of the crash scenarios: prepare says whether it prepares before it ends. */
static void *ending_thread(void *prepare) {
    XID x = make_xid("tm-crash", "b");
    two_branches(&x);
    if (prepare) {
        expect("xa_prepare 1", sw->xa_prepare_entry(&x, 1, TMNOFLAGS), XA_OK);
        expect("xa_prepare 2", sw->xa_prepare_entry(&x, 2, TMNOFLAGS), XA_OK);
    }
    return NULL; /* no commit, no close */
}

/* Opens both again and commits what each one's recovery lists: exactly want XIDs each. */
static void recover_and_commit(int want) {
    int rmid;
    for (rmid = 1; rmid <= 2; ++rmid) {
        XID found[8];
        int i, n;
        expect("xa_open", sw->xa_open_entry(info[rmid - 1], rmid, TMNOFLAGS), XA_OK);
        n = sw->xa_recover_entry(found, 8, rmid, TMSTARTRSCAN | TMENDRSCAN);
        expect("xa_recover", n, want);
        for (i = 0; i < n; ++i) expect("xa_commit of a recovered XID", sw->xa_commit_entry(&found[i], rmid, 0), XA_OK);
    }
    close_both();
}

int main(int argc, char **argv) {
    void *drv;
    const char *scenario;
    XID x;
    if (argc != 5) {
        fprintf(stderr, "usage: %s <driver.so> <0|1> <password> <scenario>\n", argv[0]);
        return 2;
    }
    drv = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!drv) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    sw = ((xa_switch_t * (*)(void)) dlsym(drv, "zel_xa_switch"))();
    get_xa_connect = (SQLRETURN(*)(SQLHDBC *))dlsym(drv, "SQLGetXaConnect");
    alloc_handle = (SQLRETURN(*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE *))dlsym(drv, "SQLAllocHandle");
    free_handle = (SQLRETURN(*)(SQLSMALLINT, SQLHANDLE))dlsym(drv, "SQLFreeHandle");
    if (atoi(argv[2]))
        exec_wide = (SQLRETURN(*)(SQLHSTMT, SQLWCHAR *, SQLINTEGER))dlsym(drv, "SQLExecDirectW");
    else
        exec_narrow = (SQLRETURN(*)(SQLHSTMT, SQLCHAR *, SQLINTEGER))dlsym(drv, "SQLExecDirect");
    fault = (void (*)(int32_t, int32_t, int32_t, int32_t, const char *))dlsym(drv, "esqlctl_fault");
    if (!sw || !get_xa_connect || !alloc_handle || !free_handle || !(exec_wide || exec_narrow) || !fault) {
        fprintf(stderr, "the driver lacks an entry\n");
        return 2;
    }
    if (strcmp(sw->name, "QUORVANE") != 0) {
        fprintf(stderr, "switch named %s\n", sw->name);
        return 1;
    }
    snprintf(info[0], sizeof info[0], "DSN=xa_stores;UID=alice;PWD=%s", argv[3]);
    snprintf(info[1], sizeof info[1], "DSN=xa_accounts;UID=alice;PWD=%s", argv[3]);
    scenario = argv[4];
    x = make_xid("tm-one", "b");

    if (strcmp(scenario, "commit") == 0 || strcmp(scenario, "rollback") == 0) {
        int commit = scenario[0] == 'c';
        two_branches(&x);
        expect("xa_prepare 1", sw->xa_prepare_entry(&x, 1, TMNOFLAGS), XA_OK);
        expect("xa_prepare 2", sw->xa_prepare_entry(&x, 2, TMNOFLAGS), XA_OK);
        expect(commit ? "xa_commit 1" : "xa_rollback 1",
               commit ? sw->xa_commit_entry(&x, 1, TMNOFLAGS) : sw->xa_rollback_entry(&x, 1, TMNOFLAGS), XA_OK);
        expect(commit ? "xa_commit 2" : "xa_rollback 2",
               commit ? sw->xa_commit_entry(&x, 2, TMNOFLAGS) : sw->xa_rollback_entry(&x, 2, TMNOFLAGS), XA_OK);
        close_both();
    } else if (strcmp(scenario, "onephase") == 0) {
        begin(1, &x, "insert into t values (1)");
        expect("xa_end", sw->xa_end_entry(&x, 1, TMSUCCESS), XA_OK);
        expect("xa_commit TMONEPHASE", sw->xa_commit_entry(&x, 1, TMONEPHASE), XA_OK);
        expect("xa_close", sw->xa_close_entry(info[0], 1, TMNOFLAGS), XA_OK);
    } else if (strcmp(scenario, "readonly") == 0) {
        begin(1, &x, "select count(*) from t");
        expect("xa_end", sw->xa_end_entry(&x, 1, TMSUCCESS), XA_OK);
        expect("xa_prepare of a read-only branch", sw->xa_prepare_entry(&x, 1, TMNOFLAGS), XA_RDONLY);
        expect("xa_close", sw->xa_close_entry(info[0], 1, TMNOFLAGS), XA_OK);
    } else if (strcmp(scenario, "crash") == 0 || strcmp(scenario, "early") == 0) {
        pthread_t t;
        int prepare = scenario[0] == 'c';
        pthread_create(&t, NULL, ending_thread, prepare ? (void *)1 : NULL);
        pthread_join(t, NULL);
        recover_and_commit(prepare ? 1 : 0);
    } else if (strcmp(scenario, "prepare-fault") == 0) {
        two_branches(&x);
        fault(ESQLCTL_XA_PREPARE, 2, XAER_RMERR, 0, NULL);
        expect("xa_prepare 1", sw->xa_prepare_entry(&x, 1, TMNOFLAGS), XA_OK);
        expect("the failing xa_prepare 2", sw->xa_prepare_entry(&x, 2, TMNOFLAGS), XAER_RMERR);
        expect("xa_rollback 1", sw->xa_rollback_entry(&x, 1, TMNOFLAGS), XA_OK);
        expect("xa_rollback 2", sw->xa_rollback_entry(&x, 2, TMNOFLAGS), XA_OK);
        close_both();
    } else if (strcmp(scenario, "commit-fault") == 0) {
        XID found[4];
        two_branches(&x);
        expect("xa_prepare 1", sw->xa_prepare_entry(&x, 1, TMNOFLAGS), XA_OK);
        expect("xa_prepare 2", sw->xa_prepare_entry(&x, 2, TMNOFLAGS), XA_OK);
        expect("xa_commit 1", sw->xa_commit_entry(&x, 1, TMNOFLAGS), XA_OK);
        fault(ESQLCTL_XA_COMMIT, 1, XAER_RMERR, 0, NULL);
        expect("the failing xa_commit 2", sw->xa_commit_entry(&x, 2, TMNOFLAGS), XAER_RMERR);
        expect("xa_recover 2", sw->xa_recover_entry(found, 4, 2, TMSTARTRSCAN | TMENDRSCAN), 1);
        expect("the retried xa_commit 2", sw->xa_commit_entry(&found[0], 2, TMNOFLAGS), XA_OK);
        close_both();
    } else {
        fprintf(stderr, "unknown scenario %s\n", scenario);
        return 2;
    }
    return failures ? 1 : 0;
}
