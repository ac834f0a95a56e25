// Statement options and attributes (SQLSetStmtOption, SQLGetStmtOption, SQLSetStmtAttr,
// SQLGetStmtAttr and their wide twins), SQLBindCol, and applying application descriptors.
#include "odbc/stmt/statement_options.h"

#include <sqlext.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "odbc/conn/connection.h"
#include "odbc/convert/c_types.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"
#include "odbc/desc/desc_write.h"
#include "odbc/stmt/statement.h"
#include "seam/connect_lock.h"

namespace ifx::odbc {
namespace {

// Driver options the agent answers under their bare number (no level, form or class).
bool IsBareDriverOption(uint32_t option) {
    // SetBareDriverOption and StmtGetOption pass these numbers to the agent as the info code
    // itself, where CursorOption would add a base. Listing a number here makes it both settable
    // and readable, and no copy of its value is kept in the statement record.
    switch (option) {
        case 1225: case 1226: case 1227: case 1228: case 1229: case 1250: case 1251: case 1260:
        case 1261: case 1264: case 1265: case 1268: case 1276: case 1277: case 1278: return true;
        default: return false;
    }
}

constexpr uint32_t kOptionValueColumns = 1050;  // optimistic concurrency by values: 1 table, 2 select list
// This number and the next can be read but not set: neither has a rule, so IsKnownSetOption
// refuses them, and StmtGetOption asks the agent for them on each call.
constexpr uint32_t kOptionLastRowId = 1048;
constexpr uint32_t kOptionLastSerial = 1049;
constexpr uint32_t kOptionBaseColumns = 1052;
constexpr uint32_t kOptionAddKeyColumns = 1054;
constexpr int32_t kMaxLengthFloor = 8192;  // the least SQL_MAX_LENGTH the agent is offered

// For a code chosen on this side of the agent call. It collects no agent messages, so a failure
// whose messages should reach the application goes through AgentFailure instead.
SQLRETURN Fail(StmtRecord *stmt, DriverErrorCode code) {
    stmt->error = code;
    return SQL_ERROR;
}

SQLRETURN AgentFailure(StmtRecord *stmt, int32_t rc) {
    stmt->error = rc;
    StmtAgentMessages(stmt);
    return SQL_ERROR;
}

// The code stays in stmt->error although the call succeeds. A caller that decides the substitution
// is acceptable and returns plain SQL_SUCCESS must set the code back to 0, as SetScrollable and
// SetSensitivity do.
SQLRETURN Changed(StmtRecord *stmt) {
    stmt->error = err::kOptionChanged;
    return SQL_SUCCESS_WITH_INFO;
}

// The word is passed by address and may come back holding the agent's own value, so callers offer
// a local copy and then decide which of the two to store.
int32_t AgentSet(StmtRecord *stmt, InfoCode code, int32_t *word) {
    return AgentCall<&AgentOps::DRV_SetInfo>(stmt->binding, stmt->agent_cursor, code, word);
}

// The 4 is the size of the word in bytes; the length the agent reports back is not used.
int32_t AgentGet(StmtRecord *stmt, InfoCode code, int32_t *word) {
    int16_t ignored = 0;
    return AgentCall<&AgentOps::DRV_GetInfo>(stmt->binding, stmt->agent_cursor, code, word, 4, &ignored);
}

InfoCode CursorOption(uint32_t option) { return Info::kCursorOptionBase + option; }

// What the agent's answer does to an option handled by the table below.
enum class OnZero { kExchanged, kGiven };
// kReadBack asks the agent for the value in force, kZero stores 0, kKeepPrevious leaves the field
// alone and kExchanged stores the word the agent handed back; these report a changed option. The
// two error kinds turn the same answer into a failure.
enum class OnChanged { kReadBack, kAgentError, kOptionError, kZero, kKeepPrevious, kExchanged };
// kAgentError keeps the agent's code and collects its messages; kOptionError replaces the code
// with err::kOptionRange and collects none.
enum class OnOther { kAgentError, kOptionError };

// One row tells SetByRule how to prepare the value, what to store and what to report. The field is
// reached through a function because many of the settings lie inside the nested cursor, which a
// plain member pointer of StmtRecord cannot address.
struct OptionRule {
    uint32_t option;
    bool boolean;           // nonzero is offered as 1
    bool non_negative;      // a negative value is offered as 0
    OnZero on_zero;
    OnChanged on_changed;   // the agent answered 75
    bool not_capable_is_changed;  // 43 counts as 75
    OnOther on_other;
    int32_t *(*field)(StmtRecord *);
};

// A row with kReadBack works only if StmtGetOption asks the agent for that option while the code
// is 75, through its kept helper or unconditionally as for SQL_MAX_ROWS. Otherwise the old field
// would be read and stored again. Example for SQL_QUERY_TIMEOUT: -5 is offered as 0, and an answer
// of 43 is taken as 75, so 0 is stored and the application gets SQL_SUCCESS_WITH_INFO.
constexpr OptionRule kOptionRules[] = {
    {SQL_QUERY_TIMEOUT, false, true, OnZero::kExchanged, OnChanged::kZero, true, OnOther::kAgentError,
     [](StmtRecord *s) { return &s->query_timeout; }},
    {SQL_MAX_ROWS, false, false, OnZero::kGiven, OnChanged::kReadBack, false, OnOther::kAgentError,
     [](StmtRecord *s) { return &s->max_rows; }},
    {SQL_NOSCAN, true, false, OnZero::kExchanged, OnChanged::kAgentError, false, OnOther::kAgentError,
     [](StmtRecord *s) { return &s->no_scan; }},
    {SQL_CURSOR_TYPE, false, false, OnZero::kExchanged, OnChanged::kReadBack, false, OnOther::kOptionError,
     [](StmtRecord *s) { return &s->cursor.cursorType; }},
    {SQL_CONCURRENCY, false, false, OnZero::kExchanged, OnChanged::kReadBack, false, OnOther::kOptionError,
     [](StmtRecord *s) { return &s->cursor.concurrency; }},
    {SQL_KEYSET_SIZE, false, false, OnZero::kGiven, OnChanged::kReadBack, false, OnOther::kOptionError,
     [](StmtRecord *s) { return &s->cursor.keysetSize; }},
    {SQL_SIMULATE_CURSOR, false, false, OnZero::kExchanged, OnChanged::kReadBack, false, OnOther::kOptionError,
     [](StmtRecord *s) { return &s->cursor.simulateCursor; }},
    {SQL_RETRIEVE_DATA, false, false, OnZero::kExchanged, OnChanged::kOptionError, false, OnOther::kOptionError,
     [](StmtRecord *s) { return &s->cursor.retrieveData; }},
    {kOptionValueColumns, false, false, OnZero::kExchanged, OnChanged::kKeepPrevious, false, OnOther::kOptionError,
     [](StmtRecord *s) { return &s->cursor.valueColumnSource; }},
    {kOptionBaseColumns, false, false, OnZero::kExchanged, OnChanged::kExchanged, false, OnOther::kAgentError,
     [](StmtRecord *s) { return &s->cursor.baseColumnInfo; }},
    {kOptionAddKeyColumns, false, false, OnZero::kExchanged, OnChanged::kExchanged, false, OnOther::kAgentError,
     [](StmtRecord *s) { return &s->cursor.addKeyColumns; }},
};

const OptionRule *RuleOf(uint32_t option) {
    for (const OptionRule &r : kOptionRules)
        if (r.option == option) return &r;
    // Null is a normal answer: StmtSetOption then goes on to its own switch, and IsKnownSetOption
    // to its other tests.
    return nullptr;
}

// The value the agent settled on, asked while the statement's code is 75, stored in field.
SQLRETURN ReadBack(StmtRecord *stmt, uint32_t option, int32_t *field) {
    // This must come before the get. StmtGetOption takes the code in stmt->error as its signal to
    // ask the agent; without it, most options would return the stored value that is about to be
    // replaced.
    stmt->error = err::kOptionChanged;
    SQLULEN value = 0;
    // On failure the field keeps its former value, and stmt->error now holds the code set by the
    // failed get.
    if (SQLRETURN rc = StmtGetOption(stmt, option, &value); !SQL_SUCCEEDED(rc)) return rc;
    *field = static_cast<int32_t>(static_cast<SQLLEN>(value));
    return Changed(stmt);
}

SQLRETURN SetByRule(StmtRecord *stmt, const OptionRule &rule, SQLLEN value) {
    // Both adjustments work on the full-width value, before the cast below. SQL_NOSCAN is not
    // range checked by StmtSetOption, so a value such as 4294967296 would otherwise be cut to 0
    // and turn the flag off.
    if (rule.boolean) value = value != 0;
    if (rule.non_negative && value < 0) value = 0;
    // Kept apart from word, which the agent may overwrite, so that a kGiven rule can still store
    // what was offered.
    const auto given = static_cast<int32_t>(value);
    int32_t word = given;
    int32_t rc = AgentSet(stmt, CursorOption(rule.option), &word);
    // Folding 43 into 75 here lets the rule's on_changed choice deal with an agent that lacks the
    // option.
    if (rc == err::kNotCapable && rule.not_capable_is_changed) rc = err::kOptionChanged;
    int32_t *field = rule.field(stmt);
    if (rc == 0) {
        *field = rule.on_zero == OnZero::kGiven ? given : word;
        return SQL_SUCCESS;
    }
    // Each case returns, so the lines after this block see only codes other than 0 and 75.
    if (rc == err::kOptionChanged) {
        switch (rule.on_changed) {
            case OnChanged::kReadBack: return ReadBack(stmt, rule.option, field);
            case OnChanged::kZero: *field = 0; return Changed(stmt);
            case OnChanged::kKeepPrevious: return Changed(stmt);
            case OnChanged::kExchanged: *field = word; return Changed(stmt);
            case OnChanged::kOptionError: return Fail(stmt, err::kOptionRange);
            case OnChanged::kAgentError: return AgentFailure(stmt, rc);
        }
    }
    if (rule.on_other == OnOther::kOptionError) return Fail(stmt, err::kOptionRange);
    return AgentFailure(stmt, rc);
}

// The floor and the capability test are why this option has no row in kOptionRules. Zero is exempt
// from the floor and is offered unchanged.
SQLRETURN SetMaxLength(StmtRecord *stmt, int32_t given) {
    // Without this capability the agent is not asked at all: a request for 0 succeeds, and any
    // other value is replaced by 0 with a changed-option warning.
    if (!stmt->conn || !stmt->conn->caps.bit12) {
        if (given == 0) return SQL_SUCCESS;
        stmt->max_length = 0;
        return Changed(stmt);
    }
    // State 2 means prepared or executed; the length can be changed only before that.
    if (stmt->state == 2) return Fail(stmt, err::kInvalidNow);
    // For example 100 is offered as 8192, while 0 and 20000 go through as they are.
    int32_t word = given != 0 && given < kMaxLengthFloor ? kMaxLengthFloor : given;
    const int32_t rc = AgentSet(stmt, CursorOption(SQL_MAX_LENGTH), &word);
    if (rc == err::kOptionChanged) return ReadBack(stmt, SQL_MAX_LENGTH, &stmt->max_length);
    if (rc != 0) return AgentFailure(stmt, rc);
    stmt->max_length = word;
    // The agent's 0 does not settle the matter: a request for 100 that was raised to 8192 is still
    // reported as changed, since the stored value differs from the one given.
    return word == given ? SQL_SUCCESS : Changed(stmt);
}

// Before a scroll fetch has used the new size, the size of the last one stays the step of
// the next SQL_FETCH_NEXT.
void NoteRowsetSizeChange(ScrollCursor *c) {
    // Only the first change since the flag was last cleared records a size. If 10 was in use and
    // the application sets 20 and then 30, previousRowsetSize stays 10.
    if (c->flags & SCF_RowsetSizeChanged) return;
    c->previousRowsetSize = c->rowsetSize;
    c->flags |= SCF_RowsetSizeChanged;
}

// A forward-only, prepared statement that is part-way through its row block keeps its size and
// reports a change, before the agent hears of it. With 50 rows filled, next_row 10 is refused in
// this way, while next_row 0 or 50 lets the new size through.
SQLRETURN SetRowsetSize(StmtRecord *stmt, int32_t size) {
    // A size of 0 is taken as one row, so the agent and the cursor are not given an empty rowset
    // from here.
    if (size == 0) size = 1;
    ScrollCursor &c = stmt->cursor;
    // Rows of the current block not yet fetched would be lost to a new size.
    if (c.cursorType == SCK_ForwardOnly && (stmt->flags & kStmtPrepared) && c.rowsetSize == 1 &&
        stmt->next_row > 0 && stmt->next_row < stmt->rows.rowsFilled)
        return Changed(stmt);
    int32_t word = size;
    const int32_t rc = AgentSet(stmt, CursorOption(SQL_ROWSET_SIZE), &word);
    // Leaving here on a real failure keeps both the size and the size-changed flag as they were.
    if (rc != 0 && rc != err::kOptionChanged) return AgentFailure(stmt, rc);
    // This copies the current rowsetSize, so it has to run before either the read back or the
    // plain assignment below overwrites it.
    NoteRowsetSizeChange(&c);
    if (rc == err::kOptionChanged) return ReadBack(stmt, SQL_ROWSET_SIZE, &c.rowsetSize);
    c.rowsetSize = size;
    return SQL_SUCCESS;
}

// Nothing is stored in the record, so a later get goes back to the agent. Code 75 has no special
// meaning here and is reported as a failure like other agent codes, while err::kNotCapable becomes
// err::kOptionRange.
SQLRETURN SetBareDriverOption(StmtRecord *stmt, uint32_t option, int32_t value) {
    int32_t word = value;
    const int32_t rc = AgentSet(stmt, option, &word);
    if (rc == 0) return SQL_SUCCESS;
    if (rc == err::kNotCapable) return Fail(stmt, err::kOptionRange);
    return AgentFailure(stmt, rc);
}

// The standard options from 0 up to SQL_USE_BOOKMARKS are contiguous and the parameter is
// unsigned, so one comparison covers them. StmtSetOption relies on this test when its default case
// assumes a bare driver option.
bool IsKnownSetOption(uint32_t option) {
    return option <= SQL_USE_BOOKMARKS || RuleOf(option) || IsBareDriverOption(option);
}

// The position of the rowset row a bookmark or row number is asked for (fetch position - 1);
// a cursor not on a rowset asks for row 0, which its position then refuses.
uint32_t CurrentRowIndex(const ScrollCursor &c) {
    return c.fetchPosition > 0 ? static_cast<uint32_t>(c.fetchPosition - 1) : 0;
}

// A null target is accepted and the call still succeeds.
SQLRETURN PutValue(SQLULEN *out, SQLULEN value) {
    if (out) *out = value;
    return SQL_SUCCESS;
}

// The sign survives: -1 becomes a value with all bits set, which ReadBack turns into -1 again by
// casting through SQLLEN.
SQLULEN Widen(int32_t v) { return static_cast<SQLULEN>(static_cast<SQLLEN>(v)); }

SQLRETURN GetFromAgent(StmtRecord *stmt, InfoCode code, SQLULEN *out) {
    int32_t word = 0;
    // Whatever the agent's code was, the caller sees err::kOptionRange, and the output is left
    // unwritten.
    if (AgentGet(stmt, code, &word) != 0) return Fail(stmt, err::kOptionRange);
    return PutValue(out, Widen(word));
}

SQLRETURN ApplyDescriptor(StmtRecord *stmt, int32_t attribute, SQLPOINTER value) {
    // A null handle is accepted and leaves the current descriptor in place.
    if (!value) return SQL_SUCCESS;
    const bool row = attribute == SQL_ATTR_APP_ROW_DESC;
    DescRecord *desc = nullptr;
    // The verdict is only recorded while the lock is held and is reported after it is released. A
    // descriptor that was not allocated by the application passes only if it is this statement's
    // own implicit one for the same role: its implicit ARD cannot be set as the APD.
    DriverErrorCode refusal = 0;
    {
        // Looked up and checked under the handle lock: the descriptor may belong to another
        // connection, whose calls free descriptors meanwhile.
        std::lock_guard<host::ProcessLock> guard(HandleLock());
        uint32_t id = 0;
        // The value becomes an id and is looked up in the descriptor table, so it is not
        // dereferenced as a pointer to a record.
        desc = HandleIdOf(value, &id) ? HandleLookupAs<DescRecord>(&g_desc_table, id) : nullptr;
        if (!desc || desc->signature != kDescSignature) refusal = err::kInvalidAttrValue;
        else if (desc->alloc_type != kDescAllocUser)
            refusal = desc == (row ? stmt->implicit_ard : stmt->implicit_apd) ? 0 : err::kAutoDescriptor;
        else if (desc->conn != stmt->conn)
            refusal = err::kInvalidAttrValue;
    }
    if (refusal) return Fail(stmt, refusal);
    // A descriptor of this connection is freed only by a call on this connection, which
    // cannot run beside this one.
    (row ? stmt->ard : stmt->apd) = desc;
    // The pointer has to be switched before this call, because applying the descriptor goes
    // through StmtSetAttr and StmtBindCol, which write to whatever stmt->ard or stmt->apd names.
    const DriverErrorCode rc = row ? StmtApplyARD(stmt, desc) : StmtApplyAPD(stmt, desc);
    return rc ? Fail(stmt, rc) : SQL_SUCCESS;
}

SQLRETURN SetScrollable(StmtRecord *stmt, SQLULEN value) {
    if (value == SQL_NONSCROLLABLE) return StmtSetOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
    // A cursor that is already keyset, dynamic or static keeps its type, so asking for
    // scrollability does not override a more specific choice.
    if (value != SQL_SCROLLABLE || stmt->cursor.cursorType != SCK_ForwardOnly) return SQL_SUCCESS;
    SQLRETURN rc = StmtSetOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
    // The agent may put another type in place of keyset-driven. As long as that type is not
    // forward-only the request is met, so the warning is dropped; if it fell back to forward-only,
    // the warning goes to the application.
    if (rc == SQL_SUCCESS_WITH_INFO && stmt->cursor.cursorType != SCK_ForwardOnly) {
        stmt->error = 0;
        return SQL_SUCCESS;
    }
    return rc;
}

SQLRETURN SetSensitivity(StmtRecord *stmt, SQLULEN value) {
    switch (value) {
        case SQL_UNSPECIFIED: return SQL_SUCCESS;
        case SQL_INSENSITIVE: {
            // Concurrency goes first, and anything but plain success ends the call, even a
            // warning, so the cursor type is changed only once read-only concurrency was accepted
            // as asked.
            SQLRETURN rc = StmtSetOption(stmt, SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY);
            if (rc != SQL_SUCCESS) return rc;
            rc = StmtSetOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC);
            // Plain success and errors are returned as they are; a substituted cursor type is
            // reported as success with the code cleared.
            if (rc != SQL_SUCCESS_WITH_INFO) return rc;
            stmt->error = 0;
            return SQL_SUCCESS;
        }
        case SQL_SENSITIVE: {
            // Any concurrency other than read-only already counts as sensitive, the same test
            // StmtGetAttr uses to report the attribute.
            if (stmt->cursor.concurrency != SQL_CONCUR_READ_ONLY) return SQL_SUCCESS;
            SQLRETURN rc = StmtSetOption(stmt, SQL_CONCURRENCY, SQL_CONCUR_VALUES);
            // Another updatable concurrency in place of SQL_CONCUR_VALUES still satisfies the
            // request. Only a fall back to read-only keeps its warning.
            if (rc == SQL_SUCCESS_WITH_INFO && stmt->cursor.concurrency != SQL_CONCUR_READ_ONLY) {
                stmt->error = 0;
                return SQL_SUCCESS;
            }
            return rc;
        }
        default: return Fail(stmt, err::kInvalidAttrValue);
    }
}

void PutHandle(SQLPOINTER value, SQLINTEGER *string_length, const DescRecord *desc) {
    // The application gets a value made from the record's handle id, the form ApplyDescriptor can
    // look up again; a missing descriptor is given as id 0.
    if (value) *static_cast<SQLHANDLE *>(value) = HandleValue(desc ? desc->handle : 0);
    if (string_length) *string_length = SQL_IS_POINTER;
}

void PutPointer(SQLPOINTER value, const void *p) {
    if (value) *static_cast<const void **>(value) = p;
}

bool FitsInt32(SQLLEN v) { return v >= INT32_MIN && v <= INT32_MAX; }

// An integer as the value argument of an attribute call carries it.
SQLPOINTER AsValue(SQLULEN v) { return reinterpret_cast<SQLPOINTER>(v); }

// An application descriptor's header on the statement, through the attributes that reach its
// bind offset, bind type, operation array and array size, in that order.
bool ApplyHeader(StmtRecord *stmt, const DescRecord *desc, const int32_t (&attributes)[4]) {
    // The order here must match the order of the attribute lists built in StmtApplyARD and
    // StmtApplyAPD, since the two arrays are paired by index.
    const SQLPOINTER values[] = {desc->bind_offset, AsValue(static_cast<SQLULEN>(desc->bind_type)),
                                 desc->array_status, AsValue(desc->array_size)};
    // The first refusal stops the loop, with the earlier attributes already applied. A warning,
    // such as an array size the agent changed, does not stop it.
    for (int i = 0; i < 4; ++i)
        if (!SQL_SUCCEEDED(StmtSetAttr(stmt, attributes[i], values[i], 0, 'A'))) return false;
    return true;
}

}  // namespace

SQLRETURN StmtSetOption(StmtRecord *stmt, uint32_t option, SQLLEN value) {
    if (!IsKnownSetOption(option) || option == SQL_GET_BOOKMARK || option == SQL_ROW_NUMBER)
        return Fail(stmt, err::kOptionRange);
    // Rowset and keyset sizes are unsigned counts of a 32-bit field; other settings are 32-bit
    // integers (flags take any value).
    if (option == SQL_ROWSET_SIZE || option == SQL_KEYSET_SIZE) {
        // The unsigned cast makes one comparison catch both ends: -1 becomes a huge number and is
        // refused just as 2147483648 is, while 2147483647 passes.
        if (static_cast<SQLULEN>(value) > INT32_MAX) return Fail(stmt, err::kRowRange);
    } else if (option != SQL_NOSCAN && option != SQL_ASYNC_ENABLE && option != SQL_USE_BOOKMARKS &&
               !FitsInt32(value)) {
        // Refused rather than cut down: 4294967297 would otherwise be taken as 1.
        return Fail(stmt, err::kInvalidAttrValue);
    }
    const auto v = static_cast<int32_t>(value);
    // The rule gets the full-width value, not v, because SetByRule has to reduce a flag to 0 or 1
    // before narrowing it.
    if (const OptionRule *rule = RuleOf(option)) return SetByRule(stmt, *rule, value);
    switch (option) {
        case SQL_MAX_LENGTH: return SetMaxLength(stmt, v);
        // The test uses value and not v, since flags skip the range check and a value with only
        // high bits set would narrow to 0. SQL_USE_BOOKMARKS below does the same.
        case SQL_ASYNC_ENABLE: stmt->async_enable = value != 0; return SQL_SUCCESS;
        case SQL_BIND_TYPE: stmt->bind_type = v; return SQL_SUCCESS;
        case SQL_ROWSET_SIZE: return SetRowsetSize(stmt, v);
        case SQL_USE_BOOKMARKS: stmt->cursor.useBookmarks = value != 0; return SQL_SUCCESS;
        // Only bare driver options arrive here: the first test let through the standard options,
        // the options with a rule and the bare ones, and the first two groups are handled above.
        default: return SetBareDriverOption(stmt, option, v);
    }
}

// With no output pointer the call succeeds before the option is even looked at. The code left in
// stmt->error is an input here, because 75 switches several options from the stored value to the
// agent's.
SQLRETURN StmtGetOption(StmtRecord *stmt, uint32_t option, SQLULEN *out) {
    if (!out) return SQL_SUCCESS;
    const ScrollCursor &c = stmt->cursor;
    // During a read back the agent is asked for the value it settled on.
    const bool reading_back = stmt->error == err::kOptionChanged;
    // Used for the options whose setters call ReadBack. In an ordinary get it returns the record's
    // copy without a call to the agent.
    auto kept = [&](int32_t v) {
        return reading_back ? GetFromAgent(stmt, CursorOption(option), out) : PutValue(out, Widen(v));
    };
    switch (option) {
        case SQL_QUERY_TIMEOUT: return PutValue(out, Widen(stmt->query_timeout));
        case SQL_BIND_TYPE: return PutValue(out, Widen(stmt->bind_type));
        case SQL_RETRIEVE_DATA: return PutValue(out, Widen(c.retrieveData));
        case SQL_USE_BOOKMARKS: return PutValue(out, Widen(c.useBookmarks));
        case kOptionValueColumns: return PutValue(out, Widen(c.valueColumnSource));
        case kOptionBaseColumns: return PutValue(out, Widen(c.baseColumnInfo));
        case kOptionAddKeyColumns: return PutValue(out, Widen(c.addKeyColumns));
        case SQL_ASYNC_ENABLE: return PutValue(out, stmt->async_enable ? 1 : 0);
        // These four are asked of the agent on every get, so the copies of the first two in the
        // record do not affect the answer.
        case SQL_MAX_ROWS:
        case SQL_NOSCAN:
        case kOptionLastRowId:
        case kOptionLastSerial: return GetFromAgent(stmt, CursorOption(option), out);
        case SQL_MAX_LENGTH: return kept(stmt->max_length);
        case SQL_CURSOR_TYPE: return kept(c.cursorType);
        case SQL_CONCURRENCY: return kept(c.concurrency);
        case SQL_KEYSET_SIZE: return kept(c.keysetSize);
        case SQL_ROWSET_SIZE: return kept(c.rowsetSize);
        case SQL_SIMULATE_CURSOR: return kept(c.simulateCursor);
        // Needs a prepared statement and bookmarks in use, checked in that order, with a different
        // code for each. A refusal by the scroll layer, such as for a cursor not on a row, is
        // passed on as its own code.
        case SQL_GET_BOOKMARK: {
            if (!(stmt->flags & kStmtPrepared)) return Fail(stmt, err::kCursorState);
            if (!c.useBookmarks) return Fail(stmt, err::kInvalidNow);
            uint64_t bookmark = 0;
            if (int32_t rc = scs_GetBookmark(&c, CurrentRowIndex(c), &bookmark); rc != 0) return Fail(stmt, rc);
            return PutValue(out, bookmark);
        }
        case SQL_ROW_NUMBER: {
            if (!(stmt->flags & kStmtPrepared)) return Fail(stmt, err::kCursorState);
            // Forward-only fetching is numbered from the statement's own count of delivered rows;
            // the other cursor types ask the scroll layer.
            if (c.cursorType == SCK_ForwardOnly) return PutValue(out, Widen(stmt->row_counter));
            int32_t number = 0;
            if (int32_t rc = scs_GetRowNumber(&c, CurrentRowIndex(c), &number); rc != 0) return Fail(stmt, rc);
            return PutValue(out, Widen(number));
        }
        default: break;
    }
    // Everything the switch did not recognise must be a bare driver option, or it is refused.
    if (!IsBareDriverOption(option)) return Fail(stmt, err::kOptionRange);
    int32_t word = 0;
    const int32_t rc = AgentGet(stmt, option, &word);
    // An option the agent does not support looks to the application like an unknown one; other
    // agent codes are passed on unchanged, without collecting messages.
    if (rc == err::kDriverNotSupported) return Fail(stmt, err::kOptionRange);
    if (rc != 0) return Fail(stmt, rc);
    return PutValue(out, Widen(word));
}

// Attributes that mirror an application descriptor's header are set through DescSetField on the
// ARD or APD now in use, so the descriptor stays the place they are changed. Status and bookmark
// pointers are stored directly, and what remains goes to StmtSetOption if it is an accepted option
// number.
SQLRETURN StmtSetAttr(StmtRecord *stmt, int32_t attribute, SQLPOINTER value, int32_t length, int width_mark) {
    // Integer attributes arrive in the pointer argument itself, so it is converted and not
    // dereferenced.
    const auto number = reinterpret_cast<SQLULEN>(value);
    switch (attribute) {
        case SQL_ATTR_ROW_BIND_TYPE:
            return DescSetField(stmt->ard, 0, SQL_DESC_BIND_TYPE, value, length, width_mark);
        case SQL_ATTR_ENABLE_AUTO_IPD:
            // Automatic population of the IPD is not offered.
            return number == 0 ? SQL_SUCCESS : Changed(stmt);
        case SQL_ATTR_FETCH_BOOKMARK_PTR: stmt->fetch_bookmark = value; return SQL_SUCCESS;
        case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
            return DescSetField(stmt->apd, 0, SQL_DESC_BIND_OFFSET_PTR, value, length, width_mark);
        case SQL_ATTR_PARAM_BIND_TYPE: return DescSetField(stmt->apd, 0, SQL_DESC_BIND_TYPE, value, length, width_mark);
        case SQL_ATTR_PARAM_OPERATION_PTR:
            return DescSetField(stmt->apd, 0, SQL_DESC_ARRAY_STATUS_PTR, value, length, width_mark);
        case SQL_ATTR_PARAM_STATUS_PTR: stmt->ipd->array_status = value; return SQL_SUCCESS;
        case SQL_ATTR_PARAMS_PROCESSED_PTR:
            // The IPD keeps the pointer, and StmtSetParamsetSize takes it together with the APD's
            // current array size because it sets the two as a pair. StmtGetAttr later answers from
            // the statement's copy.
            stmt->ipd->rows_processed = static_cast<SQLULEN *>(value);
            if (DriverErrorCode rc = StmtSetParamsetSize(stmt, stmt->apd->array_size, stmt->ipd->rows_processed))
                return Fail(stmt, rc);
            return SQL_SUCCESS;
        case SQL_ATTR_PARAMSET_SIZE: return DescSetField(stmt->apd, 0, SQL_DESC_ARRAY_SIZE, value, length, width_mark);
        case SQL_ATTR_ROW_BIND_OFFSET_PTR:
            return DescSetField(stmt->ard, 0, SQL_DESC_BIND_OFFSET_PTR, value, length, width_mark);
        case SQL_ATTR_ROW_OPERATION_PTR:
            return DescSetField(stmt->ard, 0, SQL_DESC_ARRAY_STATUS_PTR, value, length, width_mark);
        case SQL_ATTR_ROW_STATUS_PTR: stmt->ird->array_status = value; return SQL_SUCCESS;
        case SQL_ATTR_ROWS_FETCHED_PTR:
            // The pointer is held twice, on the statement and on the IRD, and both have to be
            // written together; StmtGetAttr reads the statement's.
            stmt->rows_fetched = static_cast<SQLULEN *>(value);
            stmt->ird->rows_processed = stmt->rows_fetched;
            return SQL_SUCCESS;
        case SQL_ATTR_ROW_ARRAY_SIZE: return DescSetField(stmt->ard, 0, SQL_DESC_ARRAY_SIZE, value, length, width_mark);
        case SQL_ATTR_APP_ROW_DESC:
        case SQL_ATTR_APP_PARAM_DESC: return ApplyDescriptor(stmt, attribute, value);
        case SQL_ATTR_METADATA_ID: return Fail(stmt, err::kNotCapable);
        case SQL_ATTR_CURSOR_SCROLLABLE: return SetScrollable(stmt, number);
        case SQL_ATTR_CURSOR_SENSITIVITY: return SetSensitivity(stmt, number);
        // The implementation descriptors belong to the statement and can only be read, through
        // StmtGetAttr.
        case SQL_ATTR_IMP_ROW_DESC:
        case SQL_ATTR_IMP_PARAM_DESC:
        case SQL_GET_BOOKMARK: return Fail(stmt, err::kOptionRange);
        default: break;
    }
    // SQL_BIND_TYPE shares its number with SQL_ATTR_ROW_BIND_TYPE, which the switch has already
    // taken. Bare driver options are not in this list, so they can be set only through the option
    // call.
    const bool option = (attribute >= SQL_QUERY_TIMEOUT && attribute <= SQL_ROW_NUMBER && attribute != SQL_BIND_TYPE) ||
                        attribute == static_cast<int32_t>(kOptionBaseColumns) ||
                        attribute == static_cast<int32_t>(kOptionAddKeyColumns);
    // This has to come before the cast to unsigned, which would turn a negative attribute into a
    // large option number.
    if (!option) return Fail(stmt, err::kOptionRange);
    return StmtSetOption(stmt, static_cast<uint32_t>(attribute), static_cast<SQLLEN>(number));
}

// Integers are written as a full SQLULEN and pointers at pointer width, so the application's
// buffer must be that large. Only the descriptor handles set string_length.
SQLRETURN StmtGetAttr(StmtRecord *stmt, int32_t attribute, SQLPOINTER value, int32_t, SQLINTEGER *string_length) {
    auto *out = static_cast<SQLULEN *>(value);
    const ScrollCursor &c = stmt->cursor;
    switch (attribute) {
        case SQL_ATTR_ENABLE_AUTO_IPD: return PutValue(out, 0);
        case SQL_ATTR_FETCH_BOOKMARK_PTR: PutPointer(value, stmt->fetch_bookmark); return SQL_SUCCESS;
        case SQL_ATTR_PARAM_BIND_OFFSET_PTR: PutPointer(value, stmt->apd->bind_offset); return SQL_SUCCESS;
        case SQL_ATTR_PARAM_BIND_TYPE: return PutValue(out, Widen(stmt->apd->bind_type));
        case SQL_ATTR_PARAM_OPERATION_PTR: PutPointer(value, stmt->apd->array_status); return SQL_SUCCESS;
        case SQL_ATTR_PARAM_STATUS_PTR: PutPointer(value, stmt->ipd->array_status); return SQL_SUCCESS;
        case SQL_ATTR_PARAMS_PROCESSED_PTR: PutPointer(value, stmt->params_processed); return SQL_SUCCESS;
        case SQL_ATTR_PARAMSET_SIZE: return PutValue(out, stmt->paramset_size);
        case SQL_ATTR_ROW_BIND_OFFSET_PTR: PutPointer(value, stmt->ard->bind_offset); return SQL_SUCCESS;
        case SQL_ATTR_ROW_OPERATION_PTR: PutPointer(value, stmt->ard->array_status); return SQL_SUCCESS;
        case SQL_ATTR_ROW_STATUS_PTR: PutPointer(value, stmt->ird->array_status); return SQL_SUCCESS;
        case SQL_ATTR_ROWS_FETCHED_PTR: PutPointer(value, stmt->rows_fetched); return SQL_SUCCESS;
        // Taken from the cursor and not from the ARD's array_size, so it shows the size the agent
        // settled on when that differs from the one asked for.
        case SQL_ATTR_ROW_ARRAY_SIZE: return PutValue(out, Widen(c.rowsetSize));
        case SQL_ATTR_APP_ROW_DESC: PutHandle(value, string_length, stmt->ard); return SQL_SUCCESS;
        case SQL_ATTR_APP_PARAM_DESC: PutHandle(value, string_length, stmt->apd); return SQL_SUCCESS;
        case SQL_ATTR_IMP_ROW_DESC: PutHandle(value, string_length, stmt->ird); return SQL_SUCCESS;
        case SQL_ATTR_IMP_PARAM_DESC: PutHandle(value, string_length, stmt->ipd); return SQL_SUCCESS;
        case SQL_ATTR_METADATA_ID: return Fail(stmt, err::kNotCapable);
        case SQL_ATTR_CURSOR_SCROLLABLE:
            // Derived from the current cursor type, so it also reflects a type the agent
            // substituted.
            return PutValue(out, c.cursorType == SCK_Keyset || c.cursorType == SCK_Dynamic || c.cursorType == SCK_Static
                                     ? SQL_SCROLLABLE
                                     : SQL_NONSCROLLABLE);
        case SQL_ATTR_CURSOR_SENSITIVITY:
            // Judged by concurrency alone; the cursor type plays no part, and SQL_UNSPECIFIED is
            // never reported.
            return PutValue(out, c.concurrency == SQL_CONCUR_READ_ONLY ? SQL_INSENSITIVE : SQL_SENSITIVE);
        default: break;
    }
    // Wider than the list in StmtSetAttr: it also admits the two read-only numbers for the last
    // row id and the last serial.
    const bool option = (attribute >= SQL_QUERY_TIMEOUT && attribute <= SQL_ROW_NUMBER) ||
                        attribute == static_cast<int32_t>(kOptionLastRowId) ||
                        attribute == static_cast<int32_t>(kOptionLastSerial) ||
                        attribute == static_cast<int32_t>(kOptionBaseColumns) ||
                        attribute == static_cast<int32_t>(kOptionAddKeyColumns);
    if (!option) return Fail(stmt, err::kOptionRange);
    return StmtGetOption(stmt, static_cast<uint32_t>(attribute), out);
}

// Binds or unbinds one column in the statement's list and then records the same binding in the
// current ARD. StmtApplyARD calls it again for each bound item of a descriptor being attached.
DriverErrorCode StmtBindCol(StmtRecord *stmt, uint16_t column, int16_t c_type, SQLPOINTER buffer,
                            SQLLEN buffer_length, SQLLEN *length, SQLLEN *indicator) {
    // Cleared because the checks below collect their verdict in stmt->error; a later check
    // overwrites the code of an earlier one.
    stmt->error = 0;
    if (buffer_length < 0) stmt->error = err::kInvalidLength;
    // A descriptor counts its records in 16 bits.
    if (column > INT16_MAX) stmt->error = err::kInvalidColumn;
    // A zero length is replaced by the size of the C type. SQL_C_DEFAULT is left out because it
    // does not name a concrete type yet, and column 0 gets its fixed length below.
    if (buffer_length == 0 && column > 0 && c_type != SQL_C_DEFAULT) buffer_length = CTypeSize(c_type);
    if (column == 0) {
        // Column 0 is the bookmark column. It can be bound only if the layer below reports some
        // bookmark persistence, so 0 here means bookmarks are not available.
        int32_t persistence = 0;
        int32_t rc;
        {
            // The connect lock is held only for this one question to the layer below and is
            // released at the end of the inner block.
            ConnectLockGuard guard;
            rc = scs_GetInfoValue(stmt->cursor.lower, stmt->cursor.hConnection, SQL_BOOKMARK_PERSISTENCE,
                                  &persistence, 4, nullptr);
        }
        if (rc != 0) stmt->error = rc;
        else if (persistence == 0) stmt->error = err::kNotCapable;
        else if (c_type != SQL_C_VARBOOKMARK && c_type != SQL_C_ULONG && c_type != SQL_C_BOOKMARK)
            stmt->error = err::kProgramType;
        // The caller's length does not matter for a bookmark; the fixed size replaces it.
        buffer_length = kBookmarkBytes;
    }
    // Up to this point neither the binding list nor the descriptor has been touched, so a refused
    // call leaves both as they were.
    if (stmt->error != 0) return stmt->error;
    ColumnBinding binding{};
    binding.column = column;
    binding.c_type = c_type;
    binding.buffer = buffer;
    binding.buffer_length = buffer_length;
    binding.length = length;
    binding.indicator = indicator;
    // A null buffer means unbind, as in ODBC; the ARD item below then gets a null data pointer,
    // which StmtApplyARD skips.
    if (buffer) {
        if (DriverErrorCode rc = StmtAddColumnBinding(stmt, binding); rc != 0) return rc;
    } else {
        StmtRemoveColumnBinding(stmt, binding);
    }
    DescRecord *ard = stmt->ard;
    // The cast cannot overflow, since columns above INT16_MAX were refused above.
    const auto record = static_cast<int16_t>(column);
    // Binding column 5 while the descriptor counts 2 records first grows it to 5.
    if (ard->count < record)
        if (DriverErrorCode rc = DescGrowItems(ard, record); rc != 0) return rc;
    if (DescItem *item = DescItemData(ard, record)) {
        item->concise_type = c_type;
        item->data = buffer;
        item->indicator = indicator;
        item->octet_length_ptr = length;
    }
    return 0;
}

DriverErrorCode StmtApplyARD(StmtRecord *stmt, DescRecord *ard) {
    if (!ApplyHeader(stmt, ard, {SQL_ATTR_ROW_BIND_OFFSET_PTR, SQL_ATTR_ROW_BIND_TYPE, SQL_ATTR_ROW_OPERATION_PTR,
                                 SQL_ATTR_ROW_ARRAY_SIZE}))
        return err::kGeneral;
    // Starts at 0 because item 0 is the bookmark column.
    for (int16_t i = 0; i <= ard->count; ++i) {
        const DescItem *item = DescItemData(ard, i);
        if (!item || !item->data) continue;
        // Since i does not go past ard->count, StmtBindCol has no reason to grow the item array
        // while item points into it.
        if (DriverErrorCode rc = StmtBindCol(stmt, static_cast<uint16_t>(i), item->concise_type, item->data,
                                             item->octet_length, item->octet_length_ptr, item->indicator);
            rc != 0)
            return rc;
    }
    return 0;
}

DriverErrorCode StmtApplyAPD(StmtRecord *stmt, DescRecord *apd) {
    if (!ApplyHeader(stmt, apd, {SQL_ATTR_PARAM_BIND_OFFSET_PTR, SQL_ATTR_PARAM_BIND_TYPE,
                                 SQL_ATTR_PARAM_OPERATION_PTR, SQL_ATTR_PARAMSET_SIZE}))
        return err::kGeneral;
    DescRecord *ipd = stmt->ipd;
    // A parameter is bound from an APD item and the IPD item of the same number, so the IPD is
    // first brought up to the APD's count. An IPD that is already longer is left alone.
    if (ipd->count < apd->count &&
        !SQL_SUCCEEDED(DescSetField(ipd, 0, SQL_DESC_COUNT, AsValue(static_cast<SQLULEN>(apd->count)), 0, 'A')))
        return err::kGeneral;
    for (int16_t i = 0; i <= apd->count; ++i) {
        const DescItem *item = DescItemData(apd, i);
        const DescItem *imp = DescItemData(ipd, i);
        // Items with no buffer are not bound, and neither is one whose IPD partner is absent.
        if (!item || !item->data || !imp) continue;
        // DescBindParameter returns only an ODBC return code, so the reason for a failure is taken
        // from the statement.
        if (!SQL_SUCCEEDED(DescBindParameter(stmt, static_cast<uint16_t>(i), *item, *imp))) return stmt->error;
    }
    return 0;
}

// ---- callbacks

SQLRETURN CbSetStmtOption(void *record, const ArgSlot *args) {
    // An ODBC 2 option number is 16 bits wide, so the rest of the argument slot is dropped.
    return StmtSetOption(static_cast<StmtRecord *>(record), static_cast<uint16_t>(args[0]),
                         static_cast<SQLLEN>(args[1]));
}

namespace {

// The ODBC 2 options whose values are 64 bits wide here; every other integer option is a 32-bit
// SQLUINTEGER, and an application passing four bytes for one must not be written eight.
bool IsWideOdbc2Option(uint32_t option) {
    return option == SQL_KEYSET_SIZE || option == SQL_MAX_LENGTH || option == SQL_MAX_ROWS ||
           option == SQL_ROWSET_SIZE;
}

}  // namespace

SQLRETURN CbGetStmtOption(void *record, const ArgSlot *args) {
    auto *stmt = static_cast<StmtRecord *>(record);
    const auto option = static_cast<uint16_t>(args[0]);
    auto *out = SlotAs<SQLPOINTER>(args[1]);
    // A null pointer goes the same way as a wide option: StmtGetOption accepts it and writes
    // nothing.
    if (!out || IsWideOdbc2Option(option)) return StmtGetOption(stmt, option, static_cast<SQLULEN *>(out));
    SQLULEN value = 0;
    const SQLRETURN rc = StmtGetOption(stmt, option, &value);
    // The application's four bytes are written only on success, so a failed call leaves them
    // unchanged.
    if (SQL_SUCCEEDED(rc)) {
        const auto narrow = static_cast<SQLUINTEGER>(value);
        // Copied as bytes, so the application's pointer need not be aligned for a SQLUINTEGER.
        std::memcpy(out, &narrow, sizeof narrow);
    }
    return rc;
}

// The narrow and the wide entries share it: no statement attribute is a text.
SQLRETURN CbSetStmtAttr(void *record, const ArgSlot *args) {
    // The fourth argument is the width mark that tells the narrow entry from the wide one;
    // StmtSetAttr only passes it on to DescSetField.
    return StmtSetAttr(static_cast<StmtRecord *>(record), static_cast<int32_t>(args[0]), SlotAs<SQLPOINTER>(args[1]),
                       static_cast<int32_t>(args[2]), static_cast<int>(args[3]));
}

SQLRETURN CbGetStmtAttr(void *record, const ArgSlot *args) {
    // The third argument, the buffer length, is accepted but not used by StmtGetAttr.
    return StmtGetAttr(static_cast<StmtRecord *>(record), static_cast<int32_t>(args[0]), SlotAs<SQLPOINTER>(args[1]),
                       static_cast<int32_t>(args[2]), SlotAs<SQLINTEGER *>(args[3]));
}

SQLRETURN CbBindCol(void *record, const ArgSlot *args) {
    auto *stmt = static_cast<StmtRecord *>(record);
    // SQLBindCol has a single pointer for length and indicator, so the fifth argument is passed
    // for both. Only a descriptor can keep the two apart.
    const DriverErrorCode rc =
        StmtBindCol(stmt, static_cast<uint16_t>(args[0]), static_cast<int16_t>(args[1]), SlotAs<SQLPOINTER>(args[2]),
                    static_cast<SQLLEN>(args[3]), SlotAs<SQLLEN *>(args[4]), SlotAs<SQLLEN *>(args[4]));
    if (rc == 0) return SQL_SUCCESS;
    // StmtBindCol also returns codes from adding the binding and from growing the descriptor,
    // which it does not store itself, so the code is put on the statement here.
    stmt->error = rc;
    return SQL_ERROR;
}

}  // namespace ifx::odbc
