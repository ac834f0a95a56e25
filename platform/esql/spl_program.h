// The compiled form of a stored procedure, shared by its parser (spl_parse.cpp) and its
// interpreter (spl_exec.cpp): typed variables, the SQL pieces it runs with its variables as
// numbered markers, and one flat list of instructions with jumps, so that a running call can
// stop at RETURN ... WITH RESUME and go on from there at the next fetch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"

namespace ifx::esql::spl {

// A value of a procedure variable, held in the form the server stores for a column of the
// variable's type: integers and numbers as such, DATE and DATETIME as their ISO text.
struct Value {
    enum class Kind : uint8_t { Undefined, Null, Int, Real, Text, Blob };
    Kind kind = Kind::Undefined;
    int64_t i = 0;
    double r = 0;
    std::string s;  // Text and Blob

    void set_null() { kind = Kind::Null; }
    void set_int(int64_t v) { kind = Kind::Int; i = v; }
    void set_real(double v) { kind = Kind::Real; r = v; }
    void set_text(std::string_view v, Kind k = Kind::Text) { kind = k; s.assign(v.data(), v.size()); }
};

// Assignment of a value to a variable (or a returned column) of an Informix type, with the
// server's conversion errors (-1213, -1214, -1215, -1218, -1226, -126x); in and out may be one.
int32_t convert(const Value &in, const ColType &type, Value &out);
// Values in and out of SQLite: an SQL value or a column of a stepped statement as a value,
// a value bound to a marker or given as a function's result.
void read_value(sqlite3_value *v, Value &out);
void read_column(sqlite3_stmt *st, int col, Value &out);
int bind_value(sqlite3_stmt *st, int idx, const Value &v);
void result_value(sqlite3_context *ctx, const Value &v);

// The SQL function through which a procedure's expressions call procedures:
// ifx_spl_call('name', args...) (the parser writes calls in that form).
constexpr const char *kCallFunction = "ifx_spl_call";
// The type of a described column (flags dropped), for conversions to it.
ColType col_type(const ColInfo &ci);

struct Var {
    std::string name;
    ColType type;
};

// SQL the procedure runs: its tokens with every variable reference made a marker "?n"
// (n = 1 + an index into vars), so that a rewritten statement binds its variables by number.
struct SqlPiece {
    std::vector<Token> toks;
    std::vector<int> vars;   // variable slot behind marker n = index + 1
    std::vector<int> occurs; // per marker in token order, its index into vars (target types)
    int items = 0;           // an expression list: how many values it gives (0: a statement)
};

// A call of another procedure: CALL, EXECUTE PROCEDURE ... INTO, LET x = p(...), FOREACH
// EXECUTE PROCEDURE. args: the SqlPiece "SELECT a1, ...", or -1 without arguments.
struct CallSpec {
    std::string name;
    int args = -1;
    int nargs = 0;
};

enum class Op : uint8_t {
    Let,        // targets := the one row of sql
    Sql,        // runs sql; with targets, a singleton SELECT ... INTO
    Call,       // runs call to its end; targets := its one returned row
    Jump,       // to target
    JumpUnless, // to target unless the condition sql is true
    ForStart,   // evaluates the ranges of sql into slot; the first value into targets[0], or jumps to target
    ForNext,    // the next value of slot into targets[0] and on to target (the body), else falls through
    EachOpen,   // opens the query sql, or starts call, in slot
    EachNext,   // the next row of slot into targets, else closes it and jumps to target
    Close,      // closes slot (an EXIT leaving a FOREACH)
    Return,     // returns the values of sql (none when -1); resume: WITH RESUME
    Raise,      // raises the exception of sql: code, ISAM code, text
    HandlerEnd, // the end of handler: back after the failing statement, or out of its block
    System,     // SYSTEM: refused
};

struct Instr {
    Op op;
    int sql = -1, call = -1, target = -1, slot = -1, handler = -1;
    int block = -1;      // innermost block whose handlers cover it (-1: none)
    int next = -1;       // the statement after this one: where WITH RESUME goes on after a failure here
    bool resume = false; // RETURN ... WITH RESUME
    std::vector<int> targets;
    std::vector<uint8_t> shape;  // ForStart: per item 1 a single value, 2 a range, 3 a range with STEP
};

// ON EXCEPTION [IN (codes)] [SET sqlcode, isam, text] ... END EXCEPTION [WITH RESUME]
struct Handler {
    std::vector<int32_t> codes;  // empty: every error
    int code_var = -1, isam_var = -1, text_var = -1;
    int pc = 0;       // its first instruction
    int block = 0;    // the block it guards
    bool resume = false;
};

// A statement block: the procedure's body, BEGIN ... END, a loop's or a branch's statements.
struct Block {
    int parent = -1;
    int exit = -1;      // where a handler without WITH RESUME leaves it; -1: the procedure returns
    int first_slot = 0, end_slot = 0;  // the loop slots of the statements inside it
    std::vector<int> handlers;
};

struct Routine {
    std::string name;
    std::vector<Var> vars;        // the parameters first
    size_t nparams = 0;
    std::vector<int> defaults;    // per parameter: the SqlPiece of its DEFAULT, -1 none
    std::vector<ColInfo> returns; // RETURNING
    std::vector<SqlPiece> sql;
    std::vector<CallSpec> calls;
    std::vector<Instr> code;
    std::vector<Block> blocks;
    std::vector<Handler> handlers;
    int slots = 0;
    // compiled pieces that finished runs handed back, for the next run in the same call tree
    std::vector<std::vector<std::unique_ptr<Stmt>>> pool;
};

// Parses CREATE PROCEDURE / CREATE FUNCTION text into out: -201 for a syntax fault, -217 for
// an assignment to an undefined variable, the catalog's errors for DEFINE ... LIKE.
int32_t parse(Conn &c, const std::vector<Token> &toks, Routine &out);

} // namespace ifx::esql::spl
