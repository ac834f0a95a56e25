// Translation of Informix queries and data changes into SQLite SQL. Every expression is
// read with its Informix type, so that DECIMAL, DATE, DATETIME and INTERVAL arithmetic,
// comparisons and assignments follow Informix's rules, the select list is described with
// Informix types and each parameter marker learns the type of the column it meets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine.h"

namespace ifx::esql {

// Translates s (its kind and type already classified) from the token list toks, which the
// token rules have prepared: fills s.sql, s.cols, s.params and the statement's targets.
// 0, or an Informix error already in the sqlca.
int32_t translate(Conn &c, Stmt &s, const std::vector<Token> &toks);

// Columns of the tables of the sysmaster database.
const std::vector<ColInfo> &sysmaster_columns();

} // namespace ifx::esql
