/* Grammar of the SQL analyser: the DML statements an ODBC application sends in full (SELECT
 * with TOP, UNION, joins and the ODBC escape clauses; INSERT; searched and positioned UPDATE
 * and DELETE), every other statement by its first word alone. Each rule builds one node of
 * the syntax tree (or passes its child up); a node's template, filled by regeneration, is the
 * text the analyser gives back, so the templates below fix that text to the blank.
 *
 * The rules and their nodes were transcribed by a script from the analyser's grammar table;
 * the numbers in the comments are that table's. Its rule 104 (a comparison whose right
 * operand is a subquery) is folded into rule 103: the two collided on every token that may
 * follow a subquery (19 reduce/reduce conflicts), and rule 103's action now builds rule 104's
 * node when the right operand is a subquery standing alone. A set function over "*" is
 * written "COUNT (*)" whatever its name, whose node is then freed at once.
 *
 * Ambiguities, decided as the statements need:
 * - NOT binds tighter than AND, AND tighter than OR; AND and OR group from the left.
 * - An ORDER BY belongs to the innermost construct that can end with one (shift): the query
 *   body it follows, a derived table after its correlation name, the last query of a UNION
 *   (three conflicts); a "," after an ORDER BY item continues that list (one conflict).
 */
%code requires {
struct SqlNode;
}

%code {
#include "scrs/sql_parser_hooks.h"

using K = SqlNodeKind;
using namespace ifx::scrs::parse;

// Template code for child n.
#define A1 "\xFF\x01\x01"
#define A2 "\xFF\x01\x02"
#define A3 "\xFF\x01\x03"
#define A4 "\xFF\x01\x04"
#define A5 "\xFF\x01\x05"
#define A6 "\xFF\x01\x06"

// A node that cannot be made ends the parse as out of memory.
#define NODE(dst, make) do { if (((dst) = (make)) == nullptr) YYNOMEM; } while (0)

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define YYMALLOC StackAlloc
#define YYFREE StackFree

namespace {

// The name forms shared by table names and qualified stars.
SqlNode *DbTable(const char *tmpl, const char *db, const char *table) {
  return Inner(K::TableName, tmpl, {Leaf(K::DatabasePart, db), Leaf(K::TableNamePart, table)});
}
SqlNode *DbOwnerTable(const char *tmpl, const char *db, const char *owner, const char *table) {
  return Inner(K::TableName, tmpl,
               {Leaf(K::DatabasePart, db), Leaf(K::OwnerPart, owner), Leaf(K::TableNamePart, table)});
}
SqlNode *DbAtServer(const char *db, const char *server) {
  return Inner(K::DatabasePart, A1 "@" A2, {Leaf(K::DatabaseOrServer, db), Leaf(K::DatabaseOrServer, server)});
}
SqlNode *ServerTable(const char *db, const char *server, const char *table) {
  return Inner(K::TableName, A1 ":" A2, {DbAtServer(db, server), Leaf(K::TableNamePart, table)});
}
SqlNode *ServerOwnerTable(const char *db, const char *server, const char *owner, const char *table) {
  return Inner(K::TableName, A1 ":" A2 "." A3,
               {DbAtServer(db, server), Leaf(K::OwnerPart, owner), Leaf(K::TableNamePart, table)});
}
SqlNode *StarOf(SqlNode *tableName) { return Inner(K::SelectItem, A1 ".*", {tableName}); }

}  // namespace
}

%define api.prefix {scsql_}
%define api.token.prefix {TK_}
%define parse.error simple

%union {
  const char *text;  /* a token's text in the name table, or null */
  SqlNode *node;
}

%token <text> IDENTIFIER 258 STRING 259 INTEGER 260 DECIMAL 261 FLOAT 262 COMPARISON 263
%token <text> SET_FUNCTION 264 ESCAPE_CLAUSE 265 DATE_TEXT 266 TIME_TEXT 267 TIMESTAMP_TEXT 268
%token <text> HEX 269 OUTER_JOIN_OP 270
%token CONCAT 271 OR 272 AND 273 NOT 274 ALL 276 ANY 277 AS 278 ASC 279 BETWEEN 280 BY 281
%token CURRENT 282 DELETE 283 DESC 284 DISTINCT 285 EXISTS 286 FN 287 FROM 288 FULL 289 GROUP 290
%token HAVING 291 IN 292 INNER 293 IS 294 INSERT 295 INTO 296 JOIN 297 LEFT 298 LIKE 299 NULL 300
%token OF 301 OJ 302 ON 303 OUTER 304 ORDER 305 OTHER_WORD 306 PARAM_MARKER 307 PERCENT 308
%token RIGHT 309 SELECT 310 SET 311 UNION 312 UPDATE 313 USER 314 VALUES 315 WHERE 316 WITH 317
%token TIES 318 TOP 319 CASE 320 ELSE 321 END 322 THEN 323 WHEN 324 LONG_ESC_OPEN 325
%token LONG_ESC_CLOSE 326 ESC_OPEN 327 ESC_CLOSE 328 CALL_ESC_OPEN 329

%type <node> statement dml_statement other_statement call_escape_statement positioned_delete
%type <node> searched_delete insert_statement insert_source select_statement query_spec
%type <node> set_quantifier percent_opt with_ties_opt select_options positioned_update
%type <node> assignment_list assignment searched_update where_opt select_list select_body
%type <node> table_ref_list table_ref named_table joined_or_derived joined_table join_type
%type <node> inner_word outer_side outer_opt where_clause group_by_opt column_list having_opt
%type <node> order_by_opt union_opt insert_columns_opt union_clause order_by_clause
%type <node> order_item_list order_item direction search_condition predicate
%type <node> outer_join_comparison comparison between_predicate like_predicate like_escape_opt
%type <node> like_escape null_test in_predicate value_list quantified_comparison quantifier
%type <node> exists_predicate subquery expr term factor primary as_opt select_item value
%type <node> like_pattern set_function_call literal table_name column_ref plain_table_name
%type <node> column_name column_alias cursor_name parameter correlation_name integer_literal
%type <node> comparison_op outer_join_op set_function datetime_escape date_escape time_escape
%type <node> timestamp_escape date_literal time_literal timestamp_literal outer_join_escape
%type <node> scalar_function_escape function_call function_name argument_list esc_begin esc_end
%type <node> long_esc_begin long_esc_end simple_case simple_when_list simple_when searched_case
%type <node> searched_when_list searched_when

%left OR
%left AND
%precedence NOT

%expect 4

%start statement

%%

statement: dml_statement  /* 1 */
    { $$ = $1; SetRoot($$); scsql_begin_statement_start(); }
  ;
statement: other_statement  /* 2 */
    { $$ = $1; SetRoot($$); }
  ;
statement: call_escape_statement  /* 3 */
    { $$ = $1; SetRoot($$); }
  ;
dml_statement: select_statement  /* 4 */
    { $$ = $1; }
  ;
dml_statement: positioned_delete  /* 5 */
    { $$ = $1; }
  ;
dml_statement: searched_delete  /* 6 */
    { $$ = $1; }
  ;
dml_statement: insert_statement  /* 7 */
    { $$ = $1; }
  ;
dml_statement: positioned_update  /* 8 */
    { $$ = $1; }
  ;
dml_statement: searched_update  /* 9 */
    { $$ = $1; }
  ;
other_statement: OTHER_WORD  /* 10 */
    { NODE($$, Leaf(K::OtherStatement, "")); }
  ;
call_escape_statement: CALL_ESC_OPEN  /* 11 */
    { NODE($$, Leaf(K::CallEscape, "")); }
  ;
positioned_delete: DELETE FROM table_name WHERE CURRENT OF cursor_name  /* 12 */
    { NODE($$, Inner(K::PositionedDelete, "DELETE FROM " A1 " WHERE CURRENT OF " A2, {$3, $7})); }
  ;
searched_delete: DELETE FROM table_name where_opt  /* 13 */
    { NODE($$, Inner(K::SearchedDelete, "DELETE FROM " A1 " " A2, {$3, $4})); }
  ;
insert_statement: INSERT INTO table_name insert_columns_opt insert_source  /* 14 */
    { NODE($$, Inner(K::Insert, "INSERT INTO " A1 " " A2 " " A3, {$3, $4, $5})); }
  ;
insert_source: VALUES '(' value_list ')'  /* 15 */
    { NODE($$, Inner(K::InsertSource, "VALUES ( " A1 " )", {$3})); }
  ;
insert_source: query_spec  /* 16 */
    { NODE($$, Inner(K::InsertSource, A1, {$1})); }
  ;
select_statement: query_spec order_by_opt  /* 17 */
    { NODE($$, Inner(K::Select, A1 " " A2, {$1, $2})); }
  ;
query_spec: SELECT select_options select_list select_body  /* 18 */
    { NODE($$, Inner(K::QuerySpec, "SELECT " A1 " " A2 " " A3, {$2, $3, $4})); }
  ;
set_quantifier: %empty  /* 19 */
    { NODE($$, Leaf(K::SetQuantifier, "")); }
  ;
set_quantifier: ALL  /* 20 */
    { NODE($$, Leaf(K::SetQuantifier, "ALL")); }
  ;
set_quantifier: DISTINCT  /* 21 */
    { NODE($$, Leaf(K::SetQuantifier, "DISTINCT")); }
  ;
percent_opt: %empty  /* 22 */
    { NODE($$, Leaf(K::SelectOptions, "")); }
  ;
percent_opt: PERCENT  /* 23 */
    { NODE($$, Leaf(K::SelectOptions, "PERCENT")); }
  ;
with_ties_opt: %empty  /* 24 */
    { NODE($$, Leaf(K::SelectOptions, "")); }
  ;
with_ties_opt: WITH TIES  /* 25 */
    { NODE($$, Leaf(K::SelectOptions, "WITH TIES")); }
  ;
select_options: set_quantifier  /* 26 */
    { NODE($$, Inner(K::SelectOptions, A1, {$1})); }
  ;
select_options: set_quantifier TOP integer_literal percent_opt with_ties_opt  /* 27 */
    { NODE($$, Inner(K::SelectOptions, A1 " TOP " A2 " " A3 " " A4, {$1, $3, $4, $5})); }
  ;
select_options: set_quantifier TOP integer_literal ',' integer_literal percent_opt with_ties_opt  /* 28 */
    { NODE($$, Inner(K::SelectOptions, A1 " TOP " A2 "," A3 " " A4 " " A5, {$1, $3, $5, $6, $7})); }
  ;
select_options: set_quantifier TOP '(' expr ')' percent_opt with_ties_opt  /* 29 */
    { NODE($$, Inner(K::SelectOptions, A1 " TOP (" A2 ") " A3 " " A4, {$1, $4, $6, $7})); }
  ;
select_options: set_quantifier TOP '(' expr ',' expr ')' percent_opt with_ties_opt  /* 30 */
    { NODE($$, Inner(K::SelectOptions, A1 " TOP (" A2 ", " A3 ") " A4 " " A5, {$1, $4, $6, $8, $9})); }
  ;
positioned_update: UPDATE table_name SET assignment_list WHERE CURRENT OF cursor_name  /* 31 */
    { NODE($$, Inner(K::PositionedUpdate, "UPDATE " A1 " SET " A2 " WHERE CURRENT OF " A3, {$2, $4, $8})); }
  ;
assignment_list: assignment  /* 32 */
    { NODE($$, Inner(K::AssignmentList, A1, {$1})); }
  ;
assignment_list: assignment_list ',' assignment  /* 33 */
    { NODE($$, Inner(K::AssignmentList, A1 ", " A2, {$1, $3})); }
  ;
assignment: column_name COMPARISON expr  /* 34 */
    { NODE($$, Inner(K::Assignment, A1 " = " A2, {$1, $3})); }
  ;
assignment: column_name COMPARISON NULL  /* 35 */
    { NODE($$, Inner(K::Assignment, A1 " = NULL", {$1})); }
  ;
searched_update: UPDATE table_name FROM table_ref_list SET assignment_list where_opt  /* 36 */
    { NODE($$, Inner(K::SearchedUpdate, "UPDATE " A1 " FROM " A2 " SET " A3 " " A4, {$2, $4, $6, $7})); }
  ;
searched_update: UPDATE table_name SET assignment_list FROM table_ref_list where_opt  /* 37 */
    { NODE($$, Inner(K::SearchedUpdate, "UPDATE " A1 " SET " A2 " FROM " A3 " " A4, {$2, $4, $6, $7})); }
  ;
searched_update: UPDATE table_name SET assignment_list where_opt  /* 38 */
    { NODE($$, Inner(K::SearchedUpdate, "UPDATE " A1 " SET " A2 " " A3, {$2, $4, $5})); }
  ;
where_opt: %empty  /* 39 */
    { NODE($$, Leaf(K::OptionalWhere, "")); }
  ;
where_opt: where_clause  /* 40 */
    { NODE($$, Inner(K::OptionalWhere, A1, {$1})); }
  ;
select_list: select_item  /* 41 */
    { NODE($$, Inner(K::SelectList, A1, {$1})); }
  ;
select_list: select_list ',' select_item  /* 42 */
    { NODE($$, Inner(K::SelectList, A1 ", " A2, {$1, $3})); }
  ;
select_list: '*'  /* 43 */
    { NODE($$, Leaf(K::SelectList, "*")); }
  ;
select_body: where_opt group_by_opt having_opt union_opt order_by_opt  /* 44 */
    { NODE($$, Inner(K::QueryBody, A1 " " A2 " " A3 " " A4 " " A5, {$1, $2, $3, $4, $5})); }
  ;
select_body: FROM table_ref_list where_opt group_by_opt having_opt union_opt order_by_opt  /* 45 */
    { NODE($$, Inner(K::QueryBody, "FROM " A1 " " A2 " " A3 " " A4 " " A5 " " A6, {$2, $3, $4, $5, $6, $7})); }
  ;
table_ref_list: table_ref  /* 46 */
    { NODE($$, Inner(K::TableRefList, A1, {$1})); }
  ;
table_ref_list: table_ref_list ',' table_ref  /* 47 */
    { NODE($$, Inner(K::TableRefList, A1 ", " A2, {$1, $3})); }
  ;
table_ref: named_table  /* 48 */
    { NODE($$, Inner(K::TableRef, A1, {$1})); }
  ;
table_ref: outer_join_escape  /* 49 */
    { NODE($$, Inner(K::TableRef, A1, {$1})); }
  ;
table_ref: joined_or_derived  /* 50 */
    { NODE($$, Inner(K::TableRef, A1, {$1})); }
  ;
named_table: table_name  /* 51 */
    { NODE($$, Inner(K::Table, A1, {$1})); }
  ;
named_table: table_name as_opt correlation_name  /* 52 */
    { NODE($$, Inner(K::Table, A1 " " A2 " " A3, {$1, $2, $3})); }
  ;
joined_or_derived: joined_table  /* 53 */
    { NODE($$, Inner(K::JoinedOrDerived, A1, {$1})); }
  ;
joined_or_derived: '(' query_spec ')' as_opt correlation_name order_by_opt  /* 54 */
    { NODE($$, Inner(K::JoinedOrDerived, "( " A1 " ) " A2 " " A3 " " A4, {$2, $4, $5, $6})); }
  ;
joined_or_derived: '(' joined_or_derived ')'  /* 55 */
    { NODE($$, Inner(K::JoinedOrDerived, "( " A1 " )", {$2})); }
  ;
joined_table: table_ref join_type JOIN table_ref ON search_condition  /* 56 */
    { NODE($$, Inner(K::JoinedTable, A1 " " A2 " JOIN " A3 " ON " A4, {$1, $2, $4, $6})); }
  ;
join_type: inner_word  /* 57 */
    { NODE($$, Inner(K::JoinType, A1, {$1})); }
  ;
join_type: outer_side outer_opt  /* 58 */
    { NODE($$, Inner(K::JoinType, A1 " " A2, {$1, $2})); }
  ;
inner_word: INNER  /* 59 */
    { NODE($$, Leaf(K::Inner, "INNER")); }
  ;
outer_side: LEFT  /* 60 */
    { NODE($$, Leaf(K::OuterJoinSide, "LEFT")); }
  ;
outer_side: RIGHT  /* 61 */
    { NODE($$, Leaf(K::OuterJoinSide, "RIGHT")); }
  ;
outer_side: FULL  /* 62 */
    { NODE($$, Leaf(K::OuterJoinSide, "FULL")); }
  ;
outer_opt: %empty  /* 63 */
    { NODE($$, Leaf(K::OptionalOuter, "")); }
  ;
outer_opt: OUTER  /* 64 */
    { NODE($$, Leaf(K::OptionalOuter, "OUTER")); }
  ;
where_clause: WHERE search_condition  /* 65 */
    { NODE($$, Inner(K::WhereClause, "WHERE " A1, {$2})); }
  ;
group_by_opt: %empty  /* 66 */
    { NODE($$, Leaf(K::OptionalGroupBy, "")); }
  ;
group_by_opt: GROUP BY column_list  /* 67 */
    { NODE($$, Inner(K::OptionalGroupBy, "GROUP BY " A1, {$3})); }
  ;
column_list: column_ref  /* 68 */
    { NODE($$, Inner(K::ColumnList, A1, {$1})); }
  ;
column_list: column_list ',' column_ref  /* 69 */
    { NODE($$, Inner(K::ColumnList, A1 ", " A2, {$1, $3})); }
  ;
having_opt: %empty  /* 70 */
    { NODE($$, Leaf(K::OptionalHaving, "")); }
  ;
having_opt: HAVING search_condition  /* 71 */
    { NODE($$, Inner(K::OptionalHaving, "HAVING " A1, {$2})); }
  ;
order_by_opt: %empty  /* 72 */
    { NODE($$, Leaf(K::OptionalOrderBy, "")); }
  ;
order_by_opt: order_by_clause  /* 73 */
    { NODE($$, Inner(K::OptionalOrderBy, A1, {$1})); }
  ;
union_opt: %empty  /* 74 */
    { NODE($$, Leaf(K::OptionalUnion, "")); }
  ;
union_opt: union_clause  /* 75 */
    { NODE($$, Inner(K::OptionalUnion, A1, {$1})); }
  ;
insert_columns_opt: %empty  /* 76 */
    { NODE($$, Leaf(K::OptionalInsertColumns, "")); }
  ;
insert_columns_opt: '(' column_list ')'  /* 77 */
    { NODE($$, Inner(K::OptionalInsertColumns, "( " A1 " )", {$2})); }
  ;
union_clause: UNION query_spec  /* 78 */
    { NODE($$, Inner(K::UnionClause, "UNION " A1, {$2})); }
  ;
union_clause: UNION ALL query_spec  /* 79 */
    { NODE($$, Inner(K::UnionClause, "UNION ALL " A1, {$3})); }
  ;
order_by_clause: ORDER BY order_item_list  /* 80 */
    { NODE($$, Inner(K::OrderByClause, "ORDER BY " A1, {$3})); }
  ;
order_item_list: order_item  /* 81 */
    { NODE($$, Inner(K::OrderByItemList, A1, {$1})); }
  ;
order_item_list: order_item_list ',' order_item  /* 82 */
    { NODE($$, Inner(K::OrderByItemList, A1 ", " A2, {$1, $3})); }
  ;
order_item: integer_literal direction  /* 83 */
    { NODE($$, Inner(K::OrderByItem, A1 " " A2, {$1, $2})); }
  ;
order_item: column_ref direction  /* 84 */
    { NODE($$, Inner(K::OrderByItem, A1 " " A2, {$1, $2})); }
  ;
direction: %empty  /* 85 */
    { NODE($$, Leaf(K::SortDirection, "")); }
  ;
direction: ASC  /* 86 */
    { NODE($$, Leaf(K::SortDirection, "ASC")); }
  ;
direction: DESC  /* 87 */
    { NODE($$, Leaf(K::SortDirection, "DESC")); }
  ;
search_condition: %empty  /* 88 */
    { NODE($$, Leaf(K::SearchCondition, "")); }
  ;
search_condition: search_condition OR search_condition  /* 89 */
    { NODE($$, Inner(K::SearchCondition, A1 " OR " A2, {$1, $3})); }
  ;
search_condition: search_condition AND search_condition  /* 90 */
    { NODE($$, Inner(K::SearchCondition, A1 " AND " A2, {$1, $3})); }
  ;
search_condition: NOT search_condition  /* 91 */
    { NODE($$, Inner(K::SearchCondition, "NOT " A1, {$2})); }
  ;
search_condition: '(' search_condition ')'  /* 92 */
    { NODE($$, Inner(K::SearchCondition, "( " A1 " )", {$2})); }
  ;
search_condition: predicate  /* 93 */
    { NODE($$, Inner(K::SearchCondition, A1, {$1})); }
  ;
predicate: comparison  /* 94 */
    { NODE($$, Inner(K::Predicate, A1, {$1})); }
  ;
predicate: between_predicate  /* 95 */
    { NODE($$, Inner(K::Predicate, A1, {$1})); }
  ;
predicate: like_predicate  /* 96 */
    { NODE($$, Inner(K::Predicate, A1, {$1})); }
  ;
predicate: null_test  /* 97 */
    { NODE($$, Inner(K::Predicate, A1, {$1})); }
  ;
predicate: in_predicate  /* 98 */
    { NODE($$, Inner(K::Predicate, A1, {$1})); }
  ;
predicate: quantified_comparison  /* 99 */
    { NODE($$, Inner(K::Predicate, A1, {$1})); }
  ;
predicate: exists_predicate  /* 100 */
    { NODE($$, Inner(K::Predicate, A1, {$1})); }
  ;
predicate: outer_join_comparison  /* 101 */
    { NODE($$, Inner(K::Predicate, A1, {$1})); }
  ;
outer_join_comparison: column_ref outer_join_op column_ref  /* 102 */
    { NODE($$, Inner(K::OldOuterJoinComparison, A1 " " A2 " " A3, {$1, $2, $3})); }
  ;
comparison: expr comparison_op expr  /* 103 */
    { NODE($$, Inner(K::Comparison, A1 " " A2 " " A3, {$1, $2, SubqueryOperand($3)})); }
  ;
between_predicate: expr NOT BETWEEN expr AND expr  /* 105 */
    { NODE($$, Inner(K::BetweenPredicate, A1 " NOT BETWEEN " A2 " AND " A3, {$1, $4, $6})); }
  ;
between_predicate: expr BETWEEN expr AND expr  /* 106 */
    { NODE($$, Inner(K::BetweenPredicate, A1 " BETWEEN " A2 " AND " A3, {$1, $3, $5})); }
  ;
like_predicate: expr NOT LIKE like_pattern like_escape_opt  /* 107 */
    { NODE($$, Inner(K::LikePredicate, A1 " NOT LIKE " A2 " " A3, {$1, $4, $5})); }
  ;
like_predicate: expr LIKE like_pattern like_escape_opt  /* 108 */
    { NODE($$, Inner(K::LikePredicate, A1 " LIKE " A2 " " A3, {$1, $3, $4})); }
  ;
like_escape_opt: %empty  /* 109 */
    { NODE($$, Leaf(K::OptionalLikeEscape, "")); }
  ;
like_escape_opt: like_escape  /* 110 */
    { NODE($$, Inner(K::OptionalLikeEscape, A1, {$1})); }
  ;
like_escape_opt: long_esc_begin like_escape long_esc_end  /* 111 */
    { NODE($$, Inner(K::OptionalLikeEscape, A1 " " A2 " " A3, {$1, $2, $3})); }
  ;
like_escape_opt: esc_begin like_escape esc_end  /* 112 */
    { NODE($$, Inner(K::OptionalLikeEscape, A1 " " A2 " " A3, {$1, $2, $3})); }
  ;
like_escape: ESCAPE_CLAUSE  /* 113 */
    { NODE($$, Leaf(K::LikeEscape, $1)); }
  ;
null_test: column_ref IS NOT NULL  /* 114 */
    { NODE($$, Inner(K::NullTest, A1 " IS NOT NULL", {$1})); }
  ;
null_test: column_ref IS NULL  /* 115 */
    { NODE($$, Inner(K::NullTest, A1 " IS NULL", {$1})); }
  ;
null_test: value IS NOT NULL  /* 116 */
    { NODE($$, Inner(K::NullTest, A1 " IS NOT NULL", {$1})); }
  ;
null_test: value IS NULL  /* 117 */
    { NODE($$, Inner(K::NullTest, A1 " IS NULL", {$1})); }
  ;
in_predicate: expr NOT IN subquery  /* 118 */
    { NODE($$, Inner(K::InPredicate, A1 " NOT IN " A2, {$1, $4})); }
  ;
in_predicate: expr IN subquery  /* 119 */
    { NODE($$, Inner(K::InPredicate, A1 " IN " A2, {$1, $3})); }
  ;
in_predicate: expr NOT IN '(' value_list ')'  /* 120 */
    { NODE($$, Inner(K::InPredicate, A1 " NOT IN ( " A2 " )", {$1, $5})); }
  ;
in_predicate: expr IN '(' value_list ')'  /* 121 */
    { NODE($$, Inner(K::InPredicate, A1 " IN ( " A2 " )", {$1, $4})); }
  ;
value_list: value  /* 122 */
    { NODE($$, Inner(K::ValueList, A1, {$1})); }
  ;
value_list: value_list ',' value  /* 123 */
    { NODE($$, Inner(K::ValueList, A1 ", " A2, {$1, $3})); }
  ;
quantified_comparison: expr comparison_op quantifier subquery  /* 124 */
    { NODE($$, Inner(K::QuantifiedComparison, A1 " " A2 " " A3 " " A4, {$1, $2, $3, $4})); }
  ;
quantifier: ANY  /* 125 */
    { NODE($$, Leaf(K::Quantifier, "ANY")); }
  ;
quantifier: ALL  /* 126 */
    { NODE($$, Leaf(K::Quantifier, "ALL")); }
  ;
exists_predicate: EXISTS subquery  /* 127 */
    { NODE($$, Inner(K::ExistsPredicate, "EXISTS " A1, {$2})); }
  ;
subquery: '(' SELECT set_quantifier select_list FROM table_ref_list where_opt group_by_opt having_opt ')'  /* 128 */
    { NODE($$, Inner(K::Subquery, "( SELECT " A1 " " A2 " FROM " A3 " " A4 " " A5 " " A6 " )", {$3, $4, $6, $7, $8, $9})); }
  ;
expr: term  /* 129 */
    { NODE($$, Inner(K::Expression, A1, {$1})); }
  ;
expr: expr CONCAT term  /* 130 */
    { NODE($$, Inner(K::Expression, A1 " || " A2, {$1, $3})); }
  ;
expr: expr '+' term  /* 131 */
    { NODE($$, Inner(K::Expression, A1 " + " A2, {$1, $3})); }
  ;
expr: expr '-' term  /* 132 */
    { NODE($$, Inner(K::Expression, A1 " - " A2, {$1, $3})); }
  ;
expr: simple_case  /* 133 */
    { NODE($$, Inner(K::Expression, A1, {$1})); }
  ;
expr: searched_case  /* 134 */
    { NODE($$, Inner(K::Expression, A1, {$1})); }
  ;
term: factor  /* 135 */
    { NODE($$, Inner(K::Term, A1, {$1})); }
  ;
term: term '*' factor  /* 136 */
    { NODE($$, Inner(K::Term, A1 " * " A2, {$1, $3})); }
  ;
term: term '/' factor  /* 137 */
    { NODE($$, Inner(K::Term, A1 " / " A2, {$1, $3})); }
  ;
factor: primary  /* 138 */
    { NODE($$, Inner(K::Factor, A1, {$1})); }
  ;
factor: '+' primary  /* 139 */
    { NODE($$, Inner(K::Factor, "+" A1, {$2})); }
  ;
factor: '-' primary  /* 140 */
    { NODE($$, Inner(K::Factor, "-" A1, {$2})); }
  ;
primary: column_ref  /* 141 */
    { NODE($$, Inner(K::Primary, A1, {$1})); }
  ;
primary: parameter  /* 142 */
    { NODE($$, Inner(K::Primary, A1, {$1})); }
  ;
primary: literal  /* 143 */
    { NODE($$, Inner(K::Primary, A1, {$1})); }
  ;
primary: scalar_function_escape  /* 144 */
    { NODE($$, Inner(K::Primary, A1, {$1})); }
  ;
primary: function_call  /* 145 */
    { NODE($$, Inner(K::Primary, A1, {$1})); }
  ;
primary: set_function_call  /* 146 */
    { NODE($$, Inner(K::Primary, A1, {$1})); }
  ;
primary: USER  /* 147 */
    { NODE($$, Leaf(K::Primary, "USER")); }
  ;
primary: subquery  /* 148 */
    { NODE($$, Inner(K::Primary, A1, {$1})); }
  ;
primary: '(' expr ')'  /* 149 */
    { NODE($$, Inner(K::Primary, "( " A1 " )", {$2})); }
  ;
as_opt: %empty  /* 150 */
    { NODE($$, Leaf(K::OptionalAs, "")); }
  ;
as_opt: AS  /* 151 */
    { NODE($$, Leaf(K::OptionalAs, "AS")); }
  ;
select_item: expr  /* 152 */
    { NODE($$, Inner(K::SelectItem, A1, {$1})); }
  ;
select_item: expr as_opt column_alias  /* 153 */
    { NODE($$, Inner(K::SelectItem, A1 " " A2 " " A3, {$1, $2, $3})); }
  ;
select_item: IDENTIFIER '.' '*'  /* 154 */
    { NODE($$, StarOf(Inner(K::TableName, A1, {Leaf(K::TableNamePart, $1)}))); }
  ;
select_item: IDENTIFIER '.' IDENTIFIER '.' '*'  /* 155 */
    { NODE($$, StarOf(Inner(K::TableName, A1 "." A2, {Leaf(K::OwnerPart, $1), Leaf(K::TableNamePart, $3)}))); }
  ;
select_item: IDENTIFIER '.' IDENTIFIER '.' IDENTIFIER '.' '*'  /* 156 */
    { NODE($$, StarOf(DbOwnerTable(A1 "." A2 "." A3, $1, $3, $5))); }
  ;
select_item: IDENTIFIER '.' '.' IDENTIFIER '.' '*'  /* 157 */
    { NODE($$, StarOf(DbTable(A1 ".." A2, $1, $4))); }
  ;
select_item: IDENTIFIER ':' IDENTIFIER '.' '*'  /* 158 */
    { NODE($$, StarOf(DbTable(A1 ":" A2, $1, $3))); }
  ;
select_item: IDENTIFIER ':' IDENTIFIER '.' IDENTIFIER '.' '*'  /* 159 */
    { NODE($$, StarOf(DbOwnerTable(A1 ":" A2 "." A3, $1, $3, $5))); }
  ;
select_item: IDENTIFIER '@' IDENTIFIER ':' IDENTIFIER '.' IDENTIFIER '.' '*'  /* 160 */
    { NODE($$, StarOf(ServerOwnerTable($1, $3, $5, $7))); }
  ;
select_item: IDENTIFIER '@' IDENTIFIER ':' IDENTIFIER '.' '*'  /* 161 */
    { NODE($$, StarOf(ServerTable($1, $3, $5))); }
  ;
value: parameter  /* 162 */
    { NODE($$, Inner(K::Value, A1, {$1})); }
  ;
value: literal  /* 163 */
    { NODE($$, Inner(K::Value, A1, {$1})); }
  ;
value: USER  /* 164 */
    { NODE($$, Leaf(K::Value, "USER")); }
  ;
like_pattern: parameter  /* 165 */
    { NODE($$, Inner(K::LikePattern, A1, {$1})); }
  ;
like_pattern: STRING  /* 166 */
    { NODE($$, Leaf(K::LikePattern, $1)); }
  ;
like_pattern: USER  /* 167 */
    { NODE($$, Leaf(K::LikePattern, "USER")); }
  ;
set_function_call: set_function '(' '*' ')'  /* 168 */
    { Discard($1); NODE($$, Leaf(K::SetFunctionCall, "COUNT (*)")); }
  ;
set_function_call: set_function '(' DISTINCT column_ref ')'  /* 169 */
    { NODE($$, Inner(K::SetFunctionCall, A1 "( DISTINCT " A2 " )", {$1, $4})); }
  ;
set_function_call: set_function '(' expr ')'  /* 170 */
    { NODE($$, Inner(K::SetFunctionCall, A1 "( " A2 " )", {$1, $3})); }
  ;
literal: STRING  /* 171 */
    { NODE($$, Leaf(K::Literal, $1)); }
  ;
literal: integer_literal  /* 172 */
    { NODE($$, Inner(K::Literal, A1, {$1})); }
  ;
literal: DECIMAL  /* 173 */
    { NODE($$, Leaf(K::Literal, $1)); }
  ;
literal: FLOAT  /* 174 */
    { NODE($$, Leaf(K::Literal, $1)); }
  ;
literal: datetime_escape  /* 175 */
    { NODE($$, Inner(K::Literal, A1, {$1})); }
  ;
literal: HEX  /* 176 */
    { NODE($$, Leaf(K::HexLiteral, $1)); }
  ;
table_name: plain_table_name  /* 177 */
    { NODE($$, Inner(K::TableName, A1, {$1})); }
  ;
table_name: IDENTIFIER '.' IDENTIFIER  /* 178 */
    { NODE($$, DbTable(A1 "." A2, $1, $3)); }
  ;
table_name: IDENTIFIER '.' '.' IDENTIFIER  /* 179 */
    { NODE($$, DbTable(A1 ".." A2, $1, $4)); }
  ;
table_name: IDENTIFIER '.' IDENTIFIER '.' IDENTIFIER  /* 180 */
    { NODE($$, DbOwnerTable(A1 "." A2 "." A3, $1, $3, $5)); }
  ;
table_name: IDENTIFIER '@' IDENTIFIER  /* 181 */
    { NODE($$, Inner(K::TableName, A1 "@" A2, {Leaf(K::TableNamePart, $1), Leaf(K::DatabasePart, $3)})); }
  ;
table_name: IDENTIFIER '.' IDENTIFIER '@' IDENTIFIER  /* 182 */
    { NODE($$, Inner(K::TableName, A1 "." A2 "@" A3, {Leaf(K::OwnerPart, $1), Leaf(K::TableNamePart, $3), Leaf(K::DatabasePart, $5)})); }
  ;
table_name: IDENTIFIER ':' IDENTIFIER  /* 183 */
    { NODE($$, DbTable(A1 ":" A2, $1, $3)); }
  ;
table_name: IDENTIFIER '@' IDENTIFIER ':' IDENTIFIER  /* 184 */
    { NODE($$, ServerTable($1, $3, $5)); }
  ;
table_name: IDENTIFIER ':' IDENTIFIER '.' IDENTIFIER  /* 185 */
    { NODE($$, DbOwnerTable(A1 ":" A2 "." A3, $1, $3, $5)); }
  ;
table_name: IDENTIFIER '@' IDENTIFIER ':' IDENTIFIER '.' IDENTIFIER  /* 186 */
    { NODE($$, ServerOwnerTable($1, $3, $5, $7)); }
  ;
column_ref: column_name  /* 187 */
    { NODE($$, Inner(K::ColumnRef, A1, {$1})); }
  ;
column_ref: IDENTIFIER '.' IDENTIFIER  /* 188 */
    { NODE($$, Inner(K::ColumnRef, A1 "." A2, {Leaf(K::TableNamePart, $1), Leaf(K::ColumnName, $3)})); }
  ;
column_ref: IDENTIFIER '.' IDENTIFIER '.' IDENTIFIER  /* 189 */
    { NODE($$, Inner(K::ColumnRef, A1 "." A2 "." A3, {Leaf(K::OwnerPart, $1), Leaf(K::TableNamePart, $3), Leaf(K::ColumnName, $5)})); }
  ;
plain_table_name: IDENTIFIER  /* 190 */
    { NODE($$, Leaf(K::TableNamePart, $1)); }
  ;
column_name: IDENTIFIER  /* 191 */
    { NODE($$, Leaf(K::ColumnName, $1)); }
  ;
column_alias: IDENTIFIER  /* 192 */
    { NODE($$, Leaf(K::ColumnAlias, $1)); }
  ;
cursor_name: IDENTIFIER  /* 193 */
    { NODE($$, Leaf(K::CursorName, $1)); }
  ;
parameter: PARAM_MARKER  /* 194 */
    { NODE($$, Leaf(K::ParameterMarker, "?")); }
  ;
correlation_name: IDENTIFIER  /* 195 */
    { NODE($$, Leaf(K::CorrelationName, $1)); }
  ;
integer_literal: INTEGER  /* 196 */
    { NODE($$, Leaf(K::IntegerLiteral, $1)); }
  ;
comparison_op: COMPARISON  /* 197 */
    { NODE($$, Leaf(K::ComparisonOp, $1)); }
  ;
outer_join_op: OUTER_JOIN_OP  /* 198 */
    { NODE($$, Leaf(K::OuterJoinSide, $1)); }
  ;
set_function: SET_FUNCTION  /* 199 */
    { NODE($$, Leaf(K::SetFunctionName, $1)); }
  ;
datetime_escape: date_escape  /* 200 */
    { NODE($$, Inner(K::DatetimeEscape, A1, {$1})); }
  ;
datetime_escape: time_escape  /* 201 */
    { NODE($$, Inner(K::DatetimeEscape, A1, {$1})); }
  ;
datetime_escape: timestamp_escape  /* 202 */
    { NODE($$, Inner(K::DatetimeEscape, A1, {$1})); }
  ;
date_escape: long_esc_begin date_literal long_esc_end  /* 203 */
    { NODE($$, Inner(K::DateEscape, A1 " " A2 " " A3, {$1, $2, $3})); }
  ;
date_escape: esc_begin date_literal esc_end  /* 204 */
    { NODE($$, Inner(K::DateEscape, A1 " " A2 " " A3, {$1, $2, $3})); }
  ;
time_escape: long_esc_begin time_literal long_esc_end  /* 205 */
    { NODE($$, Inner(K::TimeEscape, A1 " " A2 " " A3, {$1, $2, $3})); }
  ;
time_escape: esc_begin time_literal esc_end  /* 206 */
    { NODE($$, Inner(K::TimeEscape, A1 " " A2 " " A3, {$1, $2, $3})); }
  ;
timestamp_escape: long_esc_begin timestamp_literal long_esc_end  /* 207 */
    { NODE($$, Inner(K::TimestampEscape, A1 " " A2 " " A3, {$1, $2, $3})); }
  ;
timestamp_escape: esc_begin timestamp_literal esc_end  /* 208 */
    { NODE($$, Inner(K::TimestampEscape, A1 " " A2 " " A3, {$1, $2, $3})); }
  ;
date_literal: DATE_TEXT  /* 209 */
    { NODE($$, Leaf(K::DateText, $1)); }
  ;
time_literal: TIME_TEXT  /* 210 */
    { NODE($$, Leaf(K::TimeText, $1)); }
  ;
timestamp_literal: TIMESTAMP_TEXT  /* 211 */
    { NODE($$, Leaf(K::TimestampText, $1)); }
  ;
outer_join_escape: esc_begin OJ joined_table esc_end  /* 212 */
    { NODE($$, Inner(K::OuterJoinEscape, A1 " oj " A2 " " A3, {$1, $3, $4})); }
  ;
outer_join_escape: long_esc_begin OJ joined_table long_esc_end  /* 213 */
    { NODE($$, Inner(K::OuterJoinEscape, A1 " oj " A2 " " A3, {$1, $3, $4})); }
  ;
scalar_function_escape: esc_begin FN function_call esc_end  /* 214 */
    { NODE($$, Inner(K::ScalarFunctionEscape, A1 " fn " A2 " " A3, {$1, $3, $4})); }
  ;
scalar_function_escape: long_esc_begin FN function_call long_esc_end  /* 215 */
    { NODE($$, Inner(K::ScalarFunctionEscape, A1 " fn " A2 " " A3, {$1, $3, $4})); }
  ;
function_call: function_name '(' argument_list ')'  /* 216 */
    { NODE($$, Inner(K::FunctionCall, A1 "( " A2 " )", {$1, $3})); }
  ;
function_name: IDENTIFIER  /* 217 */
    { NODE($$, Leaf(K::FunctionName, $1)); }
  ;
argument_list: %empty  /* 218 */
    { NODE($$, Leaf(K::ArgumentList, "")); }
  ;
argument_list: expr  /* 219 */
    { NODE($$, Inner(K::ArgumentList, A1, {$1})); }
  ;
argument_list: expr ',' argument_list  /* 220 */
    { NODE($$, Inner(K::ArgumentList, A1 ", " A2, {$1, $3})); }
  ;
argument_list: expr FROM expr  /* 221 */
    { NODE($$, Inner(K::ArgumentList, A1 " FROM " A2, {$1, $3})); }
  ;
argument_list: expr IN expr  /* 222 */
    { NODE($$, Inner(K::ArgumentList, A1 " IN " A2, {$1, $3})); }
  ;
esc_begin: ESC_OPEN  /* 223 */
    { NODE($$, Leaf(K::EscapeOpener, "{")); }
  ;
esc_end: ESC_CLOSE  /* 224 */
    { NODE($$, Leaf(K::EscapeCloser, "}")); }
  ;
long_esc_begin: LONG_ESC_OPEN  /* 225 */
    { NODE($$, Leaf(K::EscapeOpener, " --(* VENDOR(Microsoft), PRODUCT(ODBC) ")); }
  ;
long_esc_end: LONG_ESC_CLOSE  /* 226 */
    { NODE($$, Leaf(K::EscapeCloser, " *)--")); }
  ;
simple_case: CASE expr simple_when_list END  /* 227 */
    { NODE($$, Inner(K::SimpleCase, "CASE " A1 " " A2 " END", {$2, $3})); }
  ;
simple_when_list: simple_when  /* 228 */
    { NODE($$, Inner(K::SimpleWhenList, A1, {$1})); }
  ;
simple_when_list: simple_when_list simple_when  /* 229 */
    { NODE($$, Inner(K::SimpleWhenList, A1 " " A2, {$1, $2})); }
  ;
simple_when: WHEN expr THEN expr  /* 230 */
    { NODE($$, Inner(K::SimpleWhen, "WHEN " A1 " THEN " A2, {$2, $4})); }
  ;
simple_when: ELSE expr  /* 231 */
    { NODE($$, Inner(K::SimpleWhen, "ELSE " A1, {$2})); }
  ;
searched_case: CASE searched_when_list END  /* 232 */
    { NODE($$, Inner(K::SearchedCase, "CASE " A1 " END", {$2})); }
  ;
searched_when_list: searched_when  /* 233 */
    { NODE($$, Inner(K::SearchedWhenList, A1, {$1})); }
  ;
searched_when_list: searched_when_list searched_when  /* 234 */
    { NODE($$, Inner(K::SearchedWhenList, A1 " " A2, {$1, $2})); }
  ;
searched_when: WHEN search_condition THEN expr  /* 235 */
    { NODE($$, Inner(K::SearchedWhen, "WHEN " A1 " THEN " A2, {$2, $4})); }
  ;
searched_when: ELSE expr  /* 236 */
    { NODE($$, Inner(K::SearchedWhen, "ELSE " A1, {$2})); }
  ;

%%
