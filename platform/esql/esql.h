/* Client runtime of the embedded Informix server (libifxesql.so).
 *
 * The agent's runtime layer calls these services as it would call the vendor's client
 * runtime: named connections of which one is current per thread, statements and cursors by
 * name on the current connection, the sqlca of the calling thread, dynamic-SQL descriptors
 * (sqlda), locators for BYTE and TEXT, message templates, date and datetime conversions,
 * storage sizes and an X/Open XA switch. The databases behind it are SQLite files in a data
 * directory (see esql_control.h for the layout and the test-only controls).
 *
 * Every service returns the SQLCODE it also leaves in the calling thread's sqlca unless said
 * otherwise: 0 success, 100 no (more) rows, negative an Informix error number, with the ISAM
 * code in sqlerrd[1] and the message token in sqlerrm. No service throws; all are thread-safe.
 */
#ifndef IFX_ESQL_ESQL_H
#define IFX_ESQL_ESQL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(IFX_ESQL_BUILD)
#define ESQL_API __attribute__((visibility("default")))
#else
#define ESQL_API
#endif

/* ---------------------------------------------------------------- SQL communication area */

/* One per thread. sqlerrd[1]: ISAM code after a failure, SERIAL value after an INSERT;
 * sqlerrd[2]: rows processed; sqlerrd[5]: row id of the last row inserted.
 * sqlwarn[0] is 'W' when any other warning character is set. After a connect (and after
 * the database of a connection changes): sqlwarn[1] 'W' the database has transaction
 * logging, sqlwarn[2] 'W' it is ANSI-compliant, sqlwarn[3] 'W' the server is OnLine.
 * After a fetch sqlwarn[1] 'W' means a value was cut to fit its host variable. */
typedef struct esql_sqlca {
    int32_t sqlcode;
    char sqlerrm[72]; /* message token, NUL-terminated */
    char sqlerrp[8];
    int32_t sqlerrd[6];
    char sqlwarn[8];
    char sqlstate[6];
} esql_sqlca;

ESQL_API esql_sqlca *esql_sqlca_get(void); /* the calling thread's sqlca; never null */

/* ---------------------------------------------------------------- login block */

/* Read by the next esql_connect (and by xa_open) made on the same thread: fill it on the
 * thread that connects. Each text holds at most 18 characters and its NUL. */
#define ESQL_LOGIN_FIELD 19
typedef struct esql_login {
    char server[ESQL_LOGIN_FIELD];
    char host[ESQL_LOGIN_FIELD];
    char user[ESQL_LOGIN_FIELD];
    char password[ESQL_LOGIN_FIELD];
    char service[ESQL_LOGIN_FIELD];
    char protocol[ESQL_LOGIN_FIELD];
    const char *client_locale; /* may be null; not owned */
} esql_login;

ESQL_API esql_login *esql_login_get(void); /* the calling thread's login block; never null */

/* ---------------------------------------------------------------- Informix type codes */

enum {
    ESQL_SQLCHAR = 0,
    ESQL_SQLSMINT = 1,
    ESQL_SQLINT = 2,
    ESQL_SQLFLOAT = 3,
    ESQL_SQLSMFLOAT = 4,
    ESQL_SQLDECIMAL = 5,
    ESQL_SQLSERIAL = 6,
    ESQL_SQLDATE = 7,
    ESQL_SQLMONEY = 8,
    ESQL_SQLNULL = 9,
    ESQL_SQLDTIME = 10,
    ESQL_SQLBYTES = 11,
    ESQL_SQLTEXT = 12,
    ESQL_SQLVCHAR = 13,
    ESQL_SQLINTERVAL = 14,
    ESQL_SQLNCHAR = 15,
    ESQL_SQLNVCHAR = 16,
    ESQL_SQLINT8 = 17,
    ESQL_SQLSERIAL8 = 18,
    ESQL_SQLLVARCHAR = 43,
    ESQL_SQLBOOL = 45,
    ESQL_SQLBIGINT = 52,
    ESQL_SQLBIGSERIAL = 53,
    ESQL_SQLTYPE_MASK = 0xFF,   /* the type code proper */
    ESQL_SQLNONULL = 0x100      /* flag: the column is NOT NULL */
};

/* Column lengths (sqllen of a described column, syscolumns.collength):
 * DECIMAL and MONEY: precision * 256 + scale, scale 255 for a floating DECIMAL(p);
 * VARCHAR and NVARCHAR: reserved * 256 + maximum; DATETIME and INTERVAL: the qualifier.
 * syscolumns.coltype holds LVARCHAR as 40 (the built-in opaque type, extended_id 1); DESCRIBE
 * reports such a column as ESQL_SQLLVARCHAR (43). */
#define ESQL_DECLEN(p, s) ((int32_t)(((p) << 8) | ((s)&0xFF)))
#define ESQL_DECPREC(len) ((int32_t)(((len) >> 8) & 0xFF))
#define ESQL_DECSCALE(len) ((int32_t)((len)&0xFF))
#define ESQL_VCMAX(len) ((int32_t)((len)&0xFF))
#define ESQL_VCMIN(len) ((int32_t)(((len) >> 8) & 0xFF))

/* Datetime and interval qualifiers: (digits << 8) | (first field << 4) | last field. */
enum {
    ESQL_TU_YEAR = 0,
    ESQL_TU_MONTH = 2,
    ESQL_TU_DAY = 4,
    ESQL_TU_HOUR = 6,
    ESQL_TU_MINUTE = 8,
    ESQL_TU_SECOND = 10,
    ESQL_TU_FRAC = 12, /* FRACTION(3) */
    ESQL_TU_F1 = 11,
    ESQL_TU_F2 = 12,
    ESQL_TU_F3 = 13,
    ESQL_TU_F4 = 14,
    ESQL_TU_F5 = 15
};
#define ESQL_TU_ENCODE(len, first, last) ((int16_t)(((len) << 8) | ((first) << 4) | (last)))
#define ESQL_TU_LEN(q) (((q) >> 8) & 0xFF)
#define ESQL_TU_START(q) (((q) >> 4) & 0xF)
#define ESQL_TU_END(q) ((q)&0xF)
/* Two qualifiers the agent uses: YEAR TO FRACTION(5) = 4879, HOUR TO SECOND = 1642. */
#define ESQL_DT_YEAR_TO_F5 ESQL_TU_ENCODE(19, ESQL_TU_YEAR, ESQL_TU_F5)
#define ESQL_DT_YEAR_TO_F3 ESQL_TU_ENCODE(17, ESQL_TU_YEAR, ESQL_TU_F3)
#define ESQL_DT_HOUR_TO_SECOND ESQL_TU_ENCODE(6, ESQL_TU_HOUR, ESQL_TU_SECOND)

/* ---------------------------------------------------------------- host types */

enum {
    ESQL_CCHARTYPE = 100,    /* char[sqllen]: NUL-terminated, blank-padded on fetch */
    ESQL_CSHORTTYPE = 101,   /* int16_t */
    ESQL_CINTTYPE = 102,     /* int32_t */
    ESQL_CLONGTYPE = 103,    /* int32_t (the runtime's 4-byte long) */
    ESQL_CFLOATTYPE = 104,   /* float */
    ESQL_CDOUBLETYPE = 105,  /* double */
    ESQL_CBIGINTTYPE = 106,  /* int64_t */
    ESQL_CDECIMALTYPE = 107, /* esql_decimal */
    ESQL_CFIXCHARTYPE = 108, /* char[sqllen]: blank-padded, no NUL */
    ESQL_CSTRINGTYPE = 109,  /* char[sqllen]: NUL-terminated, CHAR values without trailing blanks */
    ESQL_CDATETYPE = 110,    /* int32_t days since 1899-12-31 */
    ESQL_CMONEYTYPE = 111,   /* esql_decimal */
    ESQL_CDTIMETYPE = 112,   /* esql_dtime, qualifier set by the caller */
    ESQL_CLOCATORTYPE = 113  /* esql_locator */
};

/* Text fetched into a numeric host variable (101 to 107, 111) that is empty or all blanks
 * gives NULL (indicator -1); other text that is not a number fails with -1213. */

/* A DECIMAL or MONEY value: 0.d1 d2 ... dn * 10^dec_exp, each digit 0 to 9, most
 * significant first, at most 32 of them; dec_pos 1 positive, 0 negative, -1 NULL. */
#define ESQL_DECDIGITS 32
typedef struct esql_decimal {
    int16_t dec_exp;
    int16_t dec_pos;
    int16_t dec_ndgts;
    char dec_dgts[ESQL_DECDIGITS];
} esql_decimal;

/* A DATETIME value. dt_qual names the fields held; fraction is in units of 10^-5 seconds. */
typedef struct esql_dtime {
    int16_t dt_qual;
    int16_t year;
    uint8_t month, day, hour, minute, second, reserved0;
    int32_t fraction;
    char reserved[8];
} esql_dtime; /* 24 bytes */

/* A BYTE or TEXT value.
 * In memory (loc_loctype ESQL_LOCMEMORY). For input: loc_buffer/loc_size the value,
 * loc_indicator -1 for NULL, loc_type 11 or 12. For output with loc_bufsize -1 the runtime
 * allocates loc_buffer with malloc (reusing a buffer it allocated before for the same
 * locator, whose loc_mflags then holds ESQL_LOC_ALLOC); the caller frees it with
 * esql_locator_release or free(). With loc_bufsize >= 0 the value is cut to the buffer
 * and loc_size still tells its full length.
 * In pieces (loc_loctype ESQL_LOCUSER): the runtime calls the locator's own functions with
 * the locator itself: loc_open(loc, ESQL_LOC_RONLY) before it reads an input value and
 * loc_open(loc, ESQL_LOC_WONLY) before it writes a fetched one, then loc_read(loc, buf, n)
 * until it answers 0 (the end; n bytes fit in buf, the answer is the bytes given) or
 * loc_write(loc, buf, n) for each piece of the value (answer n), and loc_close(loc). A
 * negative answer stops the transfer: the statement fails with -451 (input) or -452
 * (output). After a fetch loc_size holds the value's length. */
typedef struct esql_locator {
    int16_t loc_loctype;   /* ESQL_LOCMEMORY, ESQL_LOCUSER */
    int16_t loc_type;      /* 11 BYTE, 12 TEXT, 0 unknown */
    int32_t loc_indicator; /* 0, or -1 NULL */
    int32_t loc_size;      /* value size in bytes */
    int32_t loc_bufsize;   /* buffer size, -1: the runtime allocates */
    char *loc_buffer;
    int32_t loc_status;
    int32_t loc_mflags;
    int32_t (*loc_open)(struct esql_locator *loc, int32_t flags);
    int32_t (*loc_read)(struct esql_locator *loc, char *buf, int32_t n);
    int32_t (*loc_write)(struct esql_locator *loc, const char *buf, int32_t n);
    int32_t (*loc_close)(struct esql_locator *loc);
} esql_locator; /* 64 bytes */

#define ESQL_LOCMEMORY 1
#define ESQL_LOCUSER 5
#define ESQL_LOC_ALLOC 0x1
#define ESQL_LOC_RONLY 0x1
#define ESQL_LOC_WONLY 0x2

ESQL_API void esql_locator_release(esql_locator *loc); /* frees a runtime-allocated buffer */

/* ---------------------------------------------------------------- sqlda */

typedef struct esql_sqlvar {
    int16_t sqltype;  /* describe: Informix type code (| ESQL_SQLNONULL); bind/fetch: host type */
    int32_t sqllen;   /* describe: column length; bind/fetch: host variable length */
    char *sqldata;    /* host variable */
    int16_t *sqlind;  /* indicator: -1 NULL, 0, or the full length of a value cut on fetch */
    char *sqlname;    /* column name; owned by whoever allocated the sqlda */
    char *sqlformat;  /* reserved */
    int16_t sqlitype; /* indicator type (101) */
    int16_t sqlilen;  /* indicator length (2) */
    char *sqlidata;   /* reserved */
} esql_sqlvar;

typedef struct esql_sqlda {
    int16_t sqld;         /* variable count */
    esql_sqlvar *sqlvar;  /* array of sqld variables */
    char desc_name[19];
    int16_t desc_occ;
    struct esql_sqlda *desc_next;
    void *reserved;
} esql_sqlda;

/* ---------------------------------------------------------------- statement types */

/* The result of esql_describe (and its sqlcode) for a statement that prepared. */
enum {
    ESQL_SQ_SELECT = 0,
    ESQL_SQ_DATABASE = 1,
    ESQL_SQ_SELINTO = 3,
    ESQL_SQ_UPDATE = 4,
    ESQL_SQ_DELETE = 5,
    ESQL_SQ_INSERT = 6,
    ESQL_SQ_UPDCURR = 7,
    ESQL_SQ_DELCURR = 8,
    ESQL_SQ_LOCK = 10,
    ESQL_SQ_UNLOCK = 11,
    ESQL_SQ_CREADB = 12,
    ESQL_SQ_DROPDB = 13,
    ESQL_SQ_CRETAB = 14,
    ESQL_SQ_DRPTAB = 15,
    ESQL_SQ_CREIDX = 16,
    ESQL_SQ_DRPIDX = 17,
    ESQL_SQ_GRANT = 18,
    ESQL_SQ_REVOKE = 19,
    ESQL_SQ_RENTAB = 20,
    ESQL_SQ_RENCOL = 21,
    ESQL_SQ_ALTER = 23,
    ESQL_SQ_CREVIEW = 24,
    ESQL_SQ_DRPVIEW = 25,
    ESQL_SQ_CLSDB = 27,
    ESQL_SQ_UPDSTATS = 30,
    ESQL_SQ_SETISOL = 32,
    ESQL_SQ_SETLOCK = 33,
    ESQL_SQ_BEGWORK = 34,
    ESQL_SQ_COMMIT = 35,
    ESQL_SQ_ROLLBACK = 36,
    ESQL_SQ_CREPROC = 40,
    ESQL_SQ_DRPPROC = 41,
    ESQL_SQ_CRESYN = 45,
    ESQL_SQ_DRPSYN = 46,
    ESQL_SQ_SET = 50,
    ESQL_SQ_EXECPROC = 56,
    ESQL_SQ_OTHER = 99
};

/* ---------------------------------------------------------------- connections */

/* Opens a named connection that becomes the calling thread's current one. Arguments as the
 * agent passes them: (1, 0, database, name, 0, 1). database is "name", "name@server" or
 * "default"/empty for a connection to the server alone (CREATE DATABASE, DATABASE name);
 * the server is the login block's, else INFORMIXSERVER. -1802 when the name is in use;
 * -908 unknown server; -329 unknown database; -354 a name that is not a valid database
 * name; -951 refused login (the server lists users and this one, or its password, is not
 * among them). */
ESQL_API int32_t esql_connect(int32_t version, int32_t flags, const char *database, const char *name,
                              void *reserved, int32_t concurrent);

/* mode 0: the named connection; 3: the calling thread's current connection; 2: all of the
 * process. The two int arguments are reserved (0). -1803 when there is no such connection. */
ESQL_API int32_t esql_disconnect(int32_t mode, const char *name, int32_t reserved1, int32_t reserved2);

/* (0, name, 0) makes the connection current on this thread (taking it from a thread where it
 * was current); (0, name, 1) makes it dormant (this thread then has no current connection
 * when it was the current one). -1803 no such connection. */
ESQL_API int32_t esql_set_connection(int32_t mode, const char *name, int32_t dormant);

/* ---------------------------------------------------------------- transactions */

ESQL_API int32_t esql_begin_work(int32_t arg);  /* the agent passes 1; -535 already in one, -256 no logging */
ESQL_API int32_t esql_commit_work(void);       /* -255 not in a transaction */
ESQL_API int32_t esql_rollback_work(void);

/* ---------------------------------------------------------------- statements and cursors */

/* A prepared statement or a cursor of the current connection, as esql_find returns it.
 * Valid until freed, re-prepared under another handle or disconnected; the runtime checks
 * every handle it is given and answers -404 for one it does not know. */
typedef struct esql_stmt esql_stmt;

/* Find options. */
enum {
    ESQL_FIND_NEWCURSOR = 0,  /* the cursor about to be declared (made when missing) */
    ESQL_FIND_DECLSTMT = 1,   /* the prepared statement named in a declare */
    ESQL_FIND_CURSOR = 256,   /* a declared cursor */
    ESQL_FIND_STMT = 257      /* a prepared statement to execute or describe */
};
/* (1, name, option). Null (sqlcode -404, or -481 for an unprepared statement) when missing. */
ESQL_API esql_stmt *esql_find(int32_t mode, const char *name, int32_t option);

/* (1, name, text, 0, 0, -1, 0, 0): prepares text under name on the current connection,
 * replacing a statement of that name. length -1: text is NUL-terminated. */
ESQL_API int32_t esql_prepare(int32_t mode, const char *name, const char *text, int32_t reserved1,
                              int32_t reserved2, int32_t length, int32_t reserved3, int32_t reserved4);

/* Executes a prepared statement that returns no rows; input may be null or have sqld 0.
 * 100 when an INSERT, UPDATE or DELETE touched no row. sqlerrd[2] rows, [1] SERIAL, [5] row id. */
ESQL_API int32_t esql_execute(esql_stmt *stmt, esql_sqlda *input);

#define ESQL_CURSOR_HOLD 4096 /* survives COMMIT WORK */
/* Declares cursor (ESQL_FIND_NEWCURSOR) for statement (ESQL_FIND_DECLSTMT). */
ESQL_API int32_t esql_declare(esql_stmt *cursor, esql_stmt *statement, int32_t options);
ESQL_API int32_t esql_open(esql_stmt *cursor, esql_sqlda *input);
/* Next row into output (may be null: the row is skipped); 100 after the last row. */
ESQL_API int32_t esql_fetch(esql_stmt *cursor, esql_sqlda *output);
ESQL_API int32_t esql_close(const char *cursor_name);
/* Frees the cursor of that name, else the statement of that name. */
ESQL_API int32_t esql_free(const char *name);

ESQL_API int32_t esql_execute_immediate(const char *text);

/* Describes a prepared statement into a new sqlda that the runtime owns (free it with
 * esql_release(p, ESQL_RELEASE_SQLDA)): one variable per result column, or for an INSERT one
 * per parameter marker (the target column's type). Returns the statement type (ESQL_SQ_*),
 * or a negative error with *out null. Names: the column's, "(expression)", "(count(*))",
 * "(sum)", "(avg)", "(min)", "(max)", "(count)", "(constant)", or the alias. */
ESQL_API int32_t esql_describe(esql_stmt *stmt, esql_sqlda **out);

/* Describes the parameter markers of a prepared statement of any kind into a new sqlda
 * (released like esql_describe's), one variable per marker in order: the type and name of
 * the column the marker is compared with, assigned to or inserted into (the other side of
 * a comparison, BETWEEN, IN or LIKE, the target of SET or of an INSERT's value list, the
 * operand it meets in arithmetic), CHAR(255) named "" where there is none. Returns the
 * statement type as esql_describe does. */
ESQL_API int32_t esql_describe_input(esql_stmt *stmt, esql_sqlda **out);

#define ESQL_RELEASE_SQLDA 3
ESQL_API void esql_release(void *p, int32_t mode);

/* Static statements: the record is zero-filled by esql_static_init, then the text runs. */
typedef struct esql_static_stmt {
    char bytes[8];
} esql_static_stmt;
ESQL_API void esql_static_init(esql_static_stmt *rec);
ESQL_API int32_t esql_static_exec(esql_static_stmt *rec, const char *text);

/* ---------------------------------------------------------------- messages */

/* The message template of an Informix error number (with "%s" where the message token goes)
 * into buf (always terminated; size 300 is enough). Returns 0, or (without touching the
 * sqlca) -1227 when the message file cannot be read and -1228 for a number without a message.
 * *length (may be null) receives the template's length. */
ESQL_API int32_t esql_message_text(int32_t number, char *buf, int32_t size, int32_t *length);

/* ---------------------------------------------------------------- dates, datetimes, sizes */

/* These return 0 or a negative Informix error; they do not touch the sqlca. */

/* Reads text by a format of yyyy (or yy), mm, dd (and "mmm" month names) and separators,
 * e.g. "yyyy/mm/dd": -1204 bad year, -1205 bad month, -1206 bad day, -1209 no separator,
 * -1218 text does not match the format. */
ESQL_API int32_t esql_date_from_text(int32_t *date, const char *format, const char *text);
/* Splits a date into mdy[0] month, mdy[1] day, mdy[2] year. */
ESQL_API int32_t esql_date_to_mdy(int32_t date, int16_t mdy[3]);
/* Joins month, day, year into a date (-1204 .. -1206 for a bad field). */
ESQL_API int32_t esql_date_from_mdy(const int16_t mdy[3], int32_t *date);
/* "mm/dd/yyyy" into buf (at least 11 bytes). */
ESQL_API int32_t esql_date_to_text(int32_t date, char *buf);
/* Reads "yyyy-mm-dd hh:mm:ss.fffff" (the fields of d->dt_qual; 0: YEAR TO FRACTION(5)),
 * missing trailing fields count as 0. -1261 .. -1264 for bad text. */
ESQL_API int32_t esql_dtime_from_text(const char *text, esql_dtime *d);
/* The fields of d->dt_qual as "yyyy-mm-dd hh:mm:ss.fffff" (one separator between fields,
 * fraction digits as the qualifier says) into buf (at least 27 bytes). */
ESQL_API int32_t esql_dtime_to_text(const esql_dtime *d, char *buf);
/* Storage size of a column of Informix type code (flags ignored) and length: the bytes the
 * value needs in a host variable (text types: characters without the NUL; DECIMAL and MONEY:
 * the text form with sign, point and NUL; INTERVAL: its text length; BYTE and TEXT: the
 * locator). */
ESQL_API int32_t esql_type_size(int32_t type, int32_t length);

/* ---------------------------------------------------------------- XA */

#define ESQL_XIDDATASIZE 128
typedef struct esql_xid {
    long formatID; /* -1: null XID */
    long gtrid_length;
    long bqual_length;
    char data[ESQL_XIDDATASIZE];
} esql_xid;

#define ESQL_RMNAMESZ 32
typedef struct esql_xa_switch {
    char name[ESQL_RMNAMESZ];
    long flags;
    long version;
    int (*xa_open_entry)(char *info, int rmid, long flags);
    int (*xa_close_entry)(char *info, int rmid, long flags);
    int (*xa_start_entry)(esql_xid *xid, int rmid, long flags);
    int (*xa_end_entry)(esql_xid *xid, int rmid, long flags);
    int (*xa_rollback_entry)(esql_xid *xid, int rmid, long flags);
    int (*xa_prepare_entry)(esql_xid *xid, int rmid, long flags);
    int (*xa_commit_entry)(esql_xid *xid, int rmid, long flags);
    int (*xa_recover_entry)(esql_xid *xids, long count, int rmid, long flags);
    int (*xa_forget_entry)(esql_xid *xid, int rmid, long flags);
    int (*xa_complete_entry)(int *handle, int *retval, int rmid, long flags);
} esql_xa_switch;

/* X/Open flag and result values (prefixed so they do not clash with other XA headers). */
#define ESQL_TMNOFLAGS 0x00000000L
#define ESQL_TMJOIN 0x00200000L
#define ESQL_TMENDRSCAN 0x00800000L
#define ESQL_TMSTARTRSCAN 0x01000000L
#define ESQL_TMSUSPEND 0x02000000L
#define ESQL_TMSUCCESS 0x04000000L
#define ESQL_TMRESUME 0x08000000L
#define ESQL_TMFAIL 0x20000000L
#define ESQL_TMONEPHASE 0x40000000L
#define ESQL_TMASYNC 0x80000000L
#define ESQL_XA_RBROLLBACK 100
#define ESQL_XA_RDONLY 3
#define ESQL_XA_OK 0
#define ESQL_XAER_ASYNC (-2)
#define ESQL_XAER_RMERR (-3)
#define ESQL_XAER_NOTA (-4)
#define ESQL_XAER_INVAL (-5)
#define ESQL_XAER_PROTO (-6)
#define ESQL_XAER_RMFAIL (-7)
#define ESQL_XAER_DUPID (-8)
#define ESQL_XAER_OUTSIDE (-9)

/* The runtime's switch. xa_open takes "DB=db@server;USER=u;PASSWD=p;CON=name;" (other
 * pieces are ignored) and opens the named connection, current on the calling thread, for
 * the rmid; xa_start associates a branch with that connection: its work runs on a SQLite
 * handle of the branch's own, invisible to other sessions until the branch commits. Branches
 * are process-wide: prepare, commit, rollback, forget and recover work from any thread. A
 * branch belongs to the database of the session that started it, so one XID may name a
 * branch in each of several databases: a call on a thread with a session of the rmid open
 * finds only that database's branches (xa_recover lists only them); a call without one
 * finds a branch of any database.
 * xa_recover with TMSTARTRSCAN opens a scan of the prepared XIDs for the calling thread and
 * rmid that later calls continue until TMENDRSCAN; a call without an open scan answers from
 * the first XID and keeps nothing. xa_start answers XAER_OUTSIDE while the connection has a
 * local transaction open.
 * A database has one writer at a time: while a branch holds uncommitted writes, other
 * writers of that database wait (SET LOCK MODE TO WAIT) or fail with -243/-107.
 * Copy the switch by assignment (it is larger than 80 bytes on 64-bit Linux). */
ESQL_API const esql_xa_switch *esql_xa_switch_get(void);

#ifdef __cplusplus
}
#endif

#endif /* IFX_ESQL_ESQL_H */
