/* Control interface of the embedded Informix server, for tests and the admin command.
 * The drivers never call it.
 *
 * Data directory: $IFX_EMBED_DATA, else $XDG_DATA_HOME/ifxembed, else $HOME/.local/share/ifxembed.
 *   <data>/<server>/server.conf       settings of one Informix server:
 *                                      "online yes|no" and any number of
 *                                      "user <name> <crypt(3) hash of the password>" lines
 *                                      (yescrypt); without user lines the server trusts local users
 *   <data>/<server>/<database>.ifxdb   one SQLite database per Informix database; its kind
 *                                      (no logging, logging, ANSI) is kept inside it
 *   <data>/<server>/<database>.ifxdb-use  locked shared by every session that has the database
 *                                      open, exclusively by a drop
 * The data directory's own path may pass through links; the folders and files made inside it
 * are never links (a link there is refused, and a drop removes links without following them).
 * Server and database names: a letter or "_", then letters, digits, "_" or "$", at most 128
 * characters, folded to lower case; nothing else is accepted, so a name can never leave the
 * data directory.
 *
 * Functions return 0 or a negative Informix error number unless said otherwise. */
#ifndef IFX_ESQL_CONTROL_H
#define IFX_ESQL_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#include "esql/esql.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- servers and databases */

enum { ESQLCTL_DB_NOLOG = 0, ESQLCTL_DB_LOG = 1, ESQLCTL_DB_ANSI = 2 };

/* The data directory in use (read from the environment at every call); "" when none can be
 * found. Copied into buf (always terminated); returns the full length. */
ESQL_API int32_t esqlctl_data_dir(char *buf, int32_t size);
ESQL_API int32_t esqlctl_create_server(const char *server, int32_t online);
ESQL_API int32_t esqlctl_drop_server(const char *server); /* with its databases; -425 when one is in use */
ESQL_API int32_t esqlctl_set_online(const char *server, int32_t online);
/* Adds or replaces a user with that password; a null password removes the user. A password
 * longer than a login carries (ESQL_LOGIN_FIELD - 1 = 18 characters) is refused with -951. */
ESQL_API int32_t esqlctl_set_user(const char *server, const char *user, const char *password);
ESQL_API int32_t esqlctl_create_database(const char *server, const char *database, int32_t kind);
/* A database that a session of any process has open is not dropped: -425. */
ESQL_API int32_t esqlctl_drop_database(const char *server, const char *database);
/* 1 exists, 0 not, negative error. */
ESQL_API int32_t esqlctl_database_exists(const char *server, const char *database);

/* ---------------------------------------------------------------- faults */

/* Services by number, for fault injection and the log. */
enum esqlctl_service {
    ESQLCTL_CONNECT = 1,
    ESQLCTL_DISCONNECT,
    ESQLCTL_SET_CONNECTION,
    ESQLCTL_BEGIN,
    ESQLCTL_COMMIT,
    ESQLCTL_ROLLBACK,
    ESQLCTL_PREPARE,
    ESQLCTL_FIND,
    ESQLCTL_EXECUTE,
    ESQLCTL_DECLARE,
    ESQLCTL_OPEN,
    ESQLCTL_FETCH,
    ESQLCTL_CLOSE,
    ESQLCTL_FREE,
    ESQLCTL_EXECUTE_IMMEDIATE,
    ESQLCTL_DESCRIBE,
    ESQLCTL_STATIC,
    ESQLCTL_MESSAGE,
    ESQLCTL_XA_OPEN,
    ESQLCTL_XA_CLOSE,
    ESQLCTL_XA_START,
    ESQLCTL_XA_END,
    ESQLCTL_XA_PREPARE,
    ESQLCTL_XA_COMMIT,
    ESQLCTL_XA_ROLLBACK,
    ESQLCTL_XA_RECOVER,
    ESQLCTL_XA_FORGET,
    ESQLCTL_SERVICE_COUNT
};

/* Makes the service's nth call from now (1 = the next) fail with sqlcode, ISAM code isam
 * and message token (may be null) without doing anything; nth 0 makes every call fail
 * until cleared. For XA services sqlcode is the XA result to answer. One fault per service;
 * arming again replaces it. */
ESQL_API void esqlctl_fault(int32_t service, int32_t nth, int32_t sqlcode, int32_t isam, const char *token);
ESQL_API void esqlctl_clear_faults(void);
/* Calls of a service since the process started (or the last esqlctl_reset). */
ESQL_API int32_t esqlctl_call_count(int32_t service);

/* ---------------------------------------------------------------- log */

/* While enabled: every service call and every SQL text, one line each, in call order, e.g.
 * "connect stores@srv1 as C1", "prepare ST1 select * from t", "fetch CN1 -> 100".
 * Nothing of the login block's password or the XA open string's password is ever logged. */
ESQL_API void esqlctl_log_enable(int32_t on); /* off when the process starts */
ESQL_API int32_t esqlctl_log_count(void);
/* Line index (0-based) into buf, always terminated; returns its full length, -1 past the end. */
ESQL_API int32_t esqlctl_log_line(int32_t index, char *buf, int32_t size);
ESQL_API void esqlctl_log_clear(void);

/* ---------------------------------------------------------------- switches */

enum esqlctl_switch {
    ESQLCTL_SW_NOT_ONLINE = 1,      /* every server reports not OnLine */
    ESQLCTL_SW_NO_MESSAGE_FILE,     /* message texts answer -1227 */
    ESQLCTL_SW_STRICT_ORDER_BY,     /* ORDER BY column outside the select list: -309 */
    ESQLCTL_SW_REFUSE_LONG_LITERAL, /* TEXT or BYTE value written as a literal: -617 */
    /* Storage faults, met through SQLite as it meets the real ones: */
    ESQLCTL_SW_DISK_FULL,           /* every write to a database file finds the disk full */
    ESQLCTL_SW_READ_ONLY,           /* database files opened from now on cannot be written */
    ESQLCTL_SW_IO_ERROR,            /* every read and write of a database file fails */
    ESQLCTL_SW_COUNT
};
ESQL_API void esqlctl_set_switch(int32_t which, int32_t on);
ESQL_API int32_t esqlctl_get_switch(int32_t which);

/* Disconnects every connection of the process, rolls back every XA branch, clears faults,
 * switches, counters and the log (logging stays enabled or not). */
ESQL_API void esqlctl_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* IFX_ESQL_CONTROL_H */
