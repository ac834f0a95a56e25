// Stored procedures of the embedded server: what the statement compiler, the DDL and the
// runtime services ask of the procedure language. A procedure is kept as its source text in
// sysprocbody and parsed again for each statement that calls it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"

namespace ifx::esql {

// Makes the SQL function a procedure's expressions call procedures through known to a
// database handle (done for every handle the server opens).
void spl_register(sqlite3 *h);

// CREATE PROCEDURE / CREATE FUNCTION: checks the text; its name and parameter count out.
int32_t spl_check(Conn &c, const std::vector<Token> &toks, std::string &name, int &nargs);

// EXECUTE PROCEDURE / EXECUTE FUNCTION name(args): resolves the procedure (-674 when it is
// missing or the arguments do not fit), describes its RETURNING columns into s.cols, and
// compiles the arguments (literals, markers, expressions) as s.sql. Makes s a Kind::Proc.
int32_t spl_prepare_call(Conn &c, Stmt &s);

// Runs the call of s without a cursor, with the client's inputs (in may be null).
int32_t spl_execute(Conn &c, Stmt &s, const esql_sqlda *in);

// The call of s behind an open cursor: started with the client's inputs, then row by row.
struct SplRun;
int32_t spl_open(Conn &c, Stmt &s, const esql_sqlda *in, std::shared_ptr<SplRun> &out);
// The next returned row: 0 with *row a stepped statement whose columns are that row (for the
// runtime's output conversions), 100 after the last row, or an error.
int32_t spl_fetch(SplRun &run, sqlite3_stmt **row);
// Ends a cursor's call (a COMMIT or ROLLBACK closing the cursor), unless the call is running:
// a COMMIT WORK inside the procedure closes its cursor without ending it under itself.
void spl_release(std::shared_ptr<SplRun> &run);

} // namespace ifx::esql
