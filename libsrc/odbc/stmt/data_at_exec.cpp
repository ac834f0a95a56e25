// SQLParamData and SQLPutData, in the agent form (the layers below keep the cells) and the
// buffered form (the bindings' per-row buffers collect the pieces), with the scans that find
// data-at-execution cells in the bound buffers.
#include "odbc/stmt/data_at_exec.h"

#include <sqlext.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "odbc/conn/connection.h"
#include "odbc/convert/c_types.h"
#include "odbc/convert/text_parsers.h"
#include "odbc/core/diagnostics.h"
#include "odbc/core/dispatcher.h"
#include "odbc/stmt/bindings.h"
#include "odbc/stmt/parameters.h"
#include "odbc/stmt/row_block_values.h"
#include "util/textconv.h"

namespace ifx::odbc {
namespace {

using State = DataAtExecState;

// A cell takes several pieces only for character or binary data that stays so on its way
// down; a value that is converted (a date in text, a number) comes whole.
bool TakesPieces(int16_t c_type, int16_t sql_type) {
    if (!IsVariableCType(c_type)) return false;
    const int32_t vt = DataAtExecValueType(c_type, sql_type);
    return vt != CVT_DATE && vt != CVT_TIME && vt != CVT_TIMESTAMP;
}

// The bytes of a piece: a fixed-size C type's size whatever the length says; SQL_NTS
// measured (wide text in bytes); other negative lengths refused. Null data is a piece only
// when it carries no bytes.
bool PieceBytes(const void *data, SQLLEN length, int16_t c_type, SQLLEN *bytes) {
    if (!IsVariableCType(c_type)) {
        *bytes = CTypeSize(c_type);
        return data != nullptr;
    }
    if (length == SQL_NTS) {
        if (!data) return false;
        length = c_type == SQL_C_WCHAR ? 2 * wide_length(static_cast<const SQLWCHAR *>(data))
                                       : static_cast<SQLLEN>(strlen(static_cast<const char *>(data)));
    }
    if (length < 0 || (!data && length != 0)) return false;
    // A piece, and a value collected from pieces, travel with 32-bit lengths.
    if (static_cast<uint64_t>(length) >= kCollectedNull) return false;
    *bytes = length;
    return true;
}

// The column binding at a position of the bound-column list.
ColumnBinding *ColumnBindingAt(StmtRecord *stmt, uint32_t position) {
    ColumnBindingNode *n = stmt->column_bindings;
    for (; n && position > 0; --position) n = n->next;
    return n ? &n->binding : nullptr;
}

// A column binding's value and length at a row of the rowset: row-wise at the row bind type,
// column-wise at the buffer length and one SQLLEN per row.
void *ColumnValueAt(const StmtRecord *stmt, const ColumnBinding &b, int32_t row) {
    if (!b.buffer) return nullptr;
    const SQLLEN stride = stmt->bind_type != 0 ? stmt->bind_type : b.buffer_length;
    return static_cast<char *>(b.buffer) + stride * row;
}
SQLLEN *ColumnLengthAt(const StmtRecord *stmt, const ColumnBinding &b, int32_t row) {
    if (!b.length) return nullptr;
    const SQLLEN stride = stmt->bind_type != 0 ? stmt->bind_type : static_cast<SQLLEN>(sizeof(SQLLEN));
    return reinterpret_cast<SQLLEN *>(reinterpret_cast<char *>(b.length) + stride * row);
}

bool Listed(const uint16_t *columns, uint16_t count, uint16_t column) {
    for (uint16_t i = 0; i < count; ++i)
        if (columns[i] == column) return true;
    return false;
}

// A new cell is named: no piece of it yet.
void NameCell(StmtRecord *stmt, uint16_t index, int32_t row) {
    stmt->dae.fill_index = index;
    stmt->dae.fill_row = row;
    stmt->dae.named = true;
    stmt->dae.pieces = 0;
    stmt->dae.carry = 0;
}

// ---- the agent form

// The text of a date, time or timestamp: an ODBC escape ({d '...'}, {t '...'},
// {ts '...'}) or the bare value, with blanks around it. Anything else, and a field out of
// its range, is no value.
class DateTimeText {
public:
    enum Kind { kDate = 1, kTime = 2, kTimestamp = 4 };

    // Reads text of n bytes; false when it is not one of the forms.
    bool Read(const char *text, size_t n) {
        p_ = text;
        end_ = text + n;
        Blanks();
        int escaped = 0;
        if (Take('{')) {
            Blanks();
            if (TakeWord("ts")) escaped = kTimestamp;
            else if (TakeWord("d")) escaped = kDate;
            else if (TakeWord("t")) escaped = kTime;
            else return false;
            Blanks();
            if (!Take('\'')) return false;
        }
        if (!Value()) return false;
        if (escaped) {
            if (escaped != kind_ || !Take('\'')) return false;
            Blanks();
            if (!Take('}')) return false;
        }
        Blanks();
        return p_ == end_;
    }

    Kind kind() const { return kind_; }

    // The value as the element of a date (11), time (12) or timestamp (13) cell; fields the
    // text does not give are 0.
    uint32_t Store(int32_t value_type, uint8_t *out) const {
        if (value_type == CVT_DATE) {
            const DatasetDate d{static_cast<int16_t>(year_), static_cast<uint16_t>(month_), static_cast<uint16_t>(day_)};
            memcpy(out, &d, sizeof d);
            return sizeof d;
        }
        if (value_type == CVT_TIME) {
            const DatasetTime t{static_cast<uint16_t>(hour_), static_cast<uint16_t>(minute_),
                                static_cast<uint16_t>(second_)};
            memcpy(out, &t, sizeof t);
            return sizeof t;
        }
        const DatasetTimestamp ts{static_cast<int16_t>(year_), static_cast<uint16_t>(month_),
                                  static_cast<uint16_t>(day_),  static_cast<uint16_t>(hour_),
                                  static_cast<uint16_t>(minute_), static_cast<uint16_t>(second_), fraction_};
        memcpy(out, &ts, sizeof ts);
        return sizeof ts;
    }

private:
    bool Value() {
        const char *start = p_;
        if (DatePart()) {
            kind_ = kDate;
            if (p_ < end_ && *p_ == ' ') {
                const char *after_date = p_;
                Blanks();
                if (TimePart(true)) kind_ = kTimestamp;
                else p_ = after_date;
            }
            return true;
        }
        p_ = start;
        if (TimePart(false)) {
            kind_ = kTime;
            return true;
        }
        return false;
    }
    bool DatePart() {
        return Number(1, 4, &year_) && Take('-') && Number(1, 2, &month_) && Take('-') && Number(1, 2, &day_) &&
               year_ >= 1 && month_ >= 1 && month_ <= 12 && day_ >= 1 && day_ <= DaysIn(year_, month_);
    }
    bool TimePart(bool fraction) {
        if (!(Number(1, 2, &hour_) && Take(':') && Number(1, 2, &minute_) && Take(':') && Number(1, 2, &second_)))
            return false;
        if (hour_ > 23 || minute_ > 59 || second_ > 59) return false;
        if (fraction && Take('.')) {
            uint32_t scale = 100000000;
            int digits = 0;
            for (; p_ < end_ && *p_ >= '0' && *p_ <= '9'; ++p_, ++digits) {
                if (digits >= 9) return false;
                fraction_ += static_cast<uint32_t>(*p_ - '0') * scale;
                scale /= 10;
            }
            if (digits == 0) return false;
        }
        return true;
    }
    static int DaysIn(int year, int month) {
        static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return month == 2 && leap ? 29 : kDays[month - 1];
    }
    bool Number(int min_digits, int max_digits, int *out) {
        int value = 0;
        int digits = 0;
        for (; p_ < end_ && *p_ >= '0' && *p_ <= '9' && digits < max_digits; ++p_, ++digits) value = value * 10 + (*p_ - '0');
        if (digits < min_digits || (p_ < end_ && *p_ >= '0' && *p_ <= '9')) return false;
        *out = value;
        return true;
    }
    bool Take(char c) {
        if (p_ >= end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    bool TakeWord(const char *word) {
        const size_t n = strlen(word);
        if (static_cast<size_t>(end_ - p_) < n + 1 || strncasecmp(p_, word, n) != 0 || p_[n] != ' ') return false;
        p_ += n;
        return true;
    }
    void Blanks() {
        while (p_ < end_ && *p_ == ' ') ++p_;
    }

    const char *p_ = nullptr;
    const char *end_ = nullptr;
    Kind kind_ = kDate;
    int year_ = 0, month_ = 0, day_ = 0, hour_ = 0, minute_ = 0, second_ = 0;
    uint32_t fraction_ = 0;
};

// The literal kinds a parameter of an SQL type takes: its own, and a timestamp, and for a
// timestamp a date too (midnight).
int KindsFor(int16_t sql_type) {
    switch (sql_type) {
        case SQL_DATE:
        case SQL_TYPE_DATE: return DateTimeText::kDate | DateTimeText::kTimestamp;
        case SQL_TIME:
        case SQL_TYPE_TIME: return DateTimeText::kTime | DateTimeText::kTimestamp;
        default: return DateTimeText::kTimestamp | DateTimeText::kDate;
    }
}

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of a GUID: 36 characters.
constexpr uint32_t kGuidTextLength = 36;

// One piece as it goes down through DRV_PutData: its value type, indicator and bytes, which
// are the application's own, the small converted value held here, or a buffer owned here.
struct Piece {
    int32_t value_type = CVT_NONE;
    int16_t indicator = 0;
    const void *data = nullptr;
    uint32_t size = 0;
    alignas(8) uint8_t fixed[48] = {};
    void *owned = nullptr;

    Piece() = default;
    Piece(const Piece &) = delete;
    Piece &operator=(const Piece &) = delete;
    ~Piece() { free(owned); }

    uint8_t *Own(size_t bytes) {
        owned = malloc(bytes ? bytes : 1);
        data = owned;
        return static_cast<uint8_t *>(owned);
    }
};

// Hexadecimal text into bytes, two digits a byte; a digit left over waits for the next piece
// of the same cell. 22018 for a character that is no digit.
DriverErrorCode HexPiece(StmtRecord *stmt, const char *text, size_t n, Piece *piece) {
    uint8_t *out = piece->Own(n / 2 + 1);
    if (!out) return err::kMemory;
    int16_t carry = stmt->dae.carry;
    uint32_t size = 0;
    for (size_t i = 0; i < n; ++i) {
        const int v = HexValue(static_cast<unsigned char>(text[i]));
        if (v < 0) return err::kInvalidCharacterValue;
        if (carry == 0) {
            carry = static_cast<int16_t>(v + 1);
        } else {
            out[size++] = static_cast<uint8_t>(((carry - 1) << 4) | v);
            carry = 0;
        }
    }
    stmt->dae.carry = carry;
    piece->size = size;
    return 0;
}

// Wide text as bytes of the ANSI code page, one per UTF-16 unit, as the row blocks narrow wide
// columns (to NUL-terminated text). A unit split between two pieces waits for its second byte.
DriverErrorCode WidePieceToAnsi(StmtRecord *stmt, const void *wide, size_t n, Piece *piece) {
    const auto *bytes = static_cast<const uint8_t *>(wide);
    const size_t carried = stmt->dae.carry != 0 ? 1 : 0;
    const size_t units = (n + carried) / 2;
    uint8_t *out = piece->Own(units);
    if (!out) return err::kMemory;
    const auto byte_at = [&](size_t i) -> uint8_t {
        return carried && i == 0 ? static_cast<uint8_t>(stmt->dae.carry - 1) : bytes[i - carried];
    };
    for (size_t i = 0; i < units; ++i) {
        const auto unit = static_cast<SQLWCHAR>(byte_at(2 * i) | byte_at(2 * i + 1) << 8);
        out[i] = unit >= 0xD800 && unit <= 0xDFFF ? '?' : unicode_to_ansi_byte(unit);
    }
    stmt->dae.carry = (n + carried) % 2 ? static_cast<int16_t>(byte_at(n + carried - 1) + 1) : 0;
    piece->value_type = CVT_SZ;
    piece->size = static_cast<uint32_t>(units);
    return 0;
}

// A date, time or timestamp in (narrow or wide) text as its cell element; 22018 when the text
// is no such value.
DriverErrorCode DateTimePiece(const void *data, size_t n, int16_t c_type, int16_t sql_type, Piece *piece) {
    char narrow[64];
    const char *text = static_cast<const char *>(data);
    if (c_type == SQL_C_WCHAR) {
        const size_t units = n / 2;
        if (units > sizeof narrow) return err::kInvalidCharacterValue;
        for (size_t i = 0; i < units; ++i) {
            SQLWCHAR unit;
            memcpy(&unit, static_cast<const uint8_t *>(data) + 2 * i, sizeof unit);
            if (unit == 0 || unit > 0x7F) return err::kInvalidCharacterValue;
            narrow[i] = static_cast<char>(unit);
        }
        text = narrow;
        n = units;
    }
    DateTimeText value;
    if (!value.Read(text, n) || !(value.kind() & KindsFor(sql_type))) return err::kInvalidCharacterValue;
    piece->size = value.Store(piece->value_type, piece->fixed);
    piece->data = piece->fixed;
    return 0;
}

// The piece of one SQLPutData call for a cell of a C type and SQL type (0 for a column).
DriverErrorCode BuildPiece(StmtRecord *stmt, int16_t c_type, int16_t sql_type, const void *data, SQLLEN length,
                           Piece *piece) {
    piece->value_type = DataAtExecValueType(c_type, sql_type);
    if (length == SQL_NULL_DATA) {
        piece->indicator = kIndNull;
        return 0;
    }
    if (IsVariableCType(c_type)) {
        SQLLEN n = 0;
        if (!PieceBytes(data, length, c_type, &n)) return err::kInvalidArgument;
        switch (piece->value_type) {
            case CVT_DATE:
            case CVT_TIME:
            case CVT_TIMESTAMP: return DateTimePiece(data, static_cast<size_t>(n), c_type, sql_type, piece);
            case CVT_BINARY:
                if (c_type == SQL_C_CHAR) return HexPiece(stmt, static_cast<const char *>(data), static_cast<size_t>(n), piece);
                break;
            case CVT_WCHAR:
                if (StmtNarrowsWide(stmt)) return WidePieceToAnsi(stmt, data, static_cast<size_t>(n), piece);
                break;
            default: break;
        }
        piece->data = data;
        piece->size = static_cast<uint32_t>(n);
        return 0;
    }
    if (!data) return err::kInvalidArgument;
    piece->data = piece->fixed;
    switch (c_type) {
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT: {
            // Decimal text of the value alone: blanks after it would be part of the value.
            int64_t v;
            memcpy(&v, data, sizeof v);
            const int n = c_type == SQL_C_SBIGINT
                              ? snprintf(reinterpret_cast<char *>(piece->fixed), sizeof piece->fixed, "%" PRId64, v)
                              : snprintf(reinterpret_cast<char *>(piece->fixed), sizeof piece->fixed, "%" PRIu64,
                                         static_cast<uint64_t>(v));
            piece->size = static_cast<uint32_t>(n);
            return 0;
        }
        case SQL_C_NUMERIC: {
            // Exact decimal text, as the row blocks carry numerics: a double would lose digits.
            char text[kNumericTextMax];
            const size_t n = NumericText(static_cast<const uint8_t *>(data), sizeof(SQL_NUMERIC_STRUCT), text);
            uint8_t *out = piece->Own(n);
            if (!out) return err::kMemory;
            memcpy(out, text, n);
            piece->size = static_cast<uint32_t>(n);
            return 0;
        }
        case SQL_C_GUID: {
            SQLGUID guid;
            memcpy(&guid, data, sizeof guid);
            GUIDToChar(reinterpret_cast<char *>(piece->fixed), guid);
            piece->size = kGuidTextLength;
            return 0;
        }
        default:
            piece->data = data;
            piece->size = ValueTypeMap(c_type).width;
            return 0;
    }
}

SQLRETURN AgentParamData(StmtRecord *stmt, SQLPOINTER *value) {
    const State state = stmt->dae_state.load();
    int32_t column = -2;
    int32_t row = -2;
    uint16_t *statuses = nullptr;
    uint32_t status_count = 0;
    const int32_t rc = AgentCall<&AgentOps::DRV_ParamData>(stmt->binding, stmt->agent_cursor, &column, &row, &statuses,
                                                           &status_count);
    if (statuses) {
        free(stmt->setpos_statuses);
        stmt->setpos_statuses = statuses;
        stmt->setpos_status_count = status_count;
    }
    // The set being asked for; after the last cell the execute's completion says how many ran.
    if (state == State::kExecute && row >= 0 && stmt->params_processed)
        *stmt->params_processed = static_cast<SQLULEN>(row) + 1;
    if (rc == AgentRc::kNeedData) {
        void *token = nullptr;
        if (state == State::kExecute) {
            const ParamBinding *b = column >= 0 ? ParamOfColumn(stmt, static_cast<uint16_t>(column)) : nullptr;
            if (!b) return StmtFail(stmt, err::kGeneral);
            token = b->value;
        } else if (state == State::kSetPos) {
            const int32_t setpos_row = stmt->cursor.setPosRow;
            const int32_t r = setpos_row > 0 ? row + setpos_row - 1 : row;
            const ColumnBinding *b = column >= 0 && column < stmt->setpos_column_count && stmt->setpos_columns
                                         ? StmtFindColumnBinding(stmt->setpos_columns[column], stmt)
                                         : nullptr;
            if (!b || r < 0) return StmtFail(stmt, err::kGeneral);
            token = ColumnValueAt(stmt, *b, r);
        } else {
            return StmtFail(stmt, err::kSequence);
        }
        NameCell(stmt, static_cast<uint16_t>(column), row);
        if (value) *value = token;
        return SQL_NEED_DATA;
    }
    stmt->error = rc;
    if (state == State::kExecute) {
        stmt->dae_state.store(State::kNone);
        return ExecuteComplete(stmt, stmt->dae_rows ? stmt->dae_rows->rowsFilled : 0);
    }
    if (state == State::kSetPos) {
        stmt->dae_state.store(State::kNone);
        return SetPosComplete(stmt);
    }
    if (rc == 0) stmt->error = err::kSequence;
    return SQL_ERROR;
}

SQLRETURN AgentPutData(StmtRecord *stmt, const void *data, SQLLEN length) {
    const State state = stmt->dae_state.load();
    if (state != State::kExecute && state != State::kSetPos) return SQL_SUCCESS;
    if (length == SQL_DEFAULT_PARAM) return StmtFail(stmt, err::kNotCapable);
    int16_t c_type;
    int16_t sql_type = 0;
    if (state == State::kExecute) {
        const ParamBinding *b = ParamOfColumn(stmt, stmt->dae.fill_index);
        if (!b) return StmtFail(stmt, err::kSequence);
        c_type = b->c_type;
        sql_type = b->sql_type;
    } else {
        const uint16_t i = stmt->dae.fill_index;
        const ColumnBinding *b = stmt->setpos_columns && i < stmt->setpos_column_count
                                     ? StmtFindColumnBinding(stmt->setpos_columns[i], stmt)
                                     : nullptr;
        if (!b) return StmtFail(stmt, err::kSequence);
        c_type = b->c_type;
    }
    if (stmt->dae.pieces > 0 && !TakesPieces(c_type, sql_type)) return StmtFail(stmt, err::kNonCharacterPieces);
    Piece piece;
    if (DriverErrorCode rc = BuildPiece(stmt, c_type, sql_type, data, length, &piece); rc != 0) return StmtFail(stmt, rc);
    const int32_t rc = AgentCall<&AgentOps::DRV_PutData>(stmt->binding, stmt->agent_cursor, piece.value_type,
                                                         piece.indicator, piece.data, piece.size);
    if (rc != 0) {
        stmt->error = rc;
        StmtAgentMessages(stmt);
        return SQL_ERROR;
    }
    ++stmt->dae.pieces;
    return SQL_SUCCESS;
}

// ---- the buffered form

// Appends one piece to a row's collected value. SQL_NULL_DATA makes the row NULL; an empty
// piece still makes it a value (an empty one).
DriverErrorCode AppendPiece(CollectedRows *rows, uint32_t row, const void *data, SQLLEN length, int16_t c_type) {
    if (row >= rows->count) return err::kGeneral;
    if (length == SQL_NULL_DATA) {
        CollectedClear(rows, row);
        rows->lengths[row] = kCollectedNull;
        return 0;
    }
    SQLLEN n = 0;
    if (!PieceBytes(data, length, c_type, &n)) return err::kInvalidArgument;
    if (CollectedIsNull(*rows, row)) rows->lengths[row] = 0;
    const uint64_t total = uint64_t{rows->lengths[row]} + static_cast<uint64_t>(n);
    if (total >= kCollectedNull) return err::kInvalidArgument;
    if (!rows->data[row] || total > rows->capacities[row]) {
        // Doubling keeps a value sent in many pieces from being copied once per piece.
        uint64_t room = uint64_t{rows->capacities[row]} * 2;
        if (room < total) room = total;
        if (room < 64) room = 64;
        if (room >= kCollectedNull) room = kCollectedNull - 1;
        void *grown = realloc(rows->data[row], room);
        if (!grown) return err::kMemory;
        rows->data[row] = grown;
        rows->capacities[row] = static_cast<uint32_t>(room);
    }
    if (n > 0) memcpy(static_cast<char *>(rows->data[row]) + rows->lengths[row], data, static_cast<size_t>(n));
    rows->lengths[row] = static_cast<uint32_t>(total);
    return 0;
}

SQLRETURN ParamDataParams(StmtRecord *stmt, SQLPOINTER *value) {
    stmt->dae.fill_row = stmt->dae.scan_row;
    if (stmt->params_processed) *stmt->params_processed = static_cast<SQLULEN>(stmt->dae.fill_row) + 1;
    if (stmt->dae_state.load() == State::kExecuteReady) {
        stmt->dae_state.store(State::kNone);
        return ExecuteImpl(stmt);
    }
    const uint16_t index = stmt->dae.next_index;
    ParamBinding *b = StmtParamBinding(static_cast<uint16_t>(index + 1), stmt);
    const auto row = static_cast<uint32_t>(stmt->dae.fill_row);
    if (!b || row >= b->collected.count) return StmtFail(stmt, err::kGeneral);
    NameCell(stmt, index, stmt->dae.fill_row);
    stmt->dae.next_index = static_cast<uint16_t>(index + 1);
    CollectedClear(&b->collected, row);
    if (value) *value = b->value;
    if (!FindDataAtExecParam(stmt)) stmt->dae_state.store(State::kExecuteReady);
    return SQL_NEED_DATA;
}

SQLRETURN ParamDataColumns(StmtRecord *stmt, SQLPOINTER *value) {
    stmt->dae.fill_row = stmt->dae.scan_row;
    const State state = stmt->dae_state.load();
    if (state == State::kSetPosReady || state == State::kBulkReady) {
        const SQLRETURN rc = state == State::kSetPosReady
                                 ? SetPosImpl(stmt, stmt->cursor.setPosRow, stmt->cursor.setPosOperation)
                                 : BulkOperationsImpl(stmt, stmt->bulk_operation);
        // The engine ends the dialogue; one that failed before it got so far ends it too.
        if (stmt->dae_state.load() == state) stmt->dae_state.store(State::kNone);
        return rc;
    }
    const uint16_t position = stmt->dae.next_index;
    ColumnBinding *b = ColumnBindingAt(stmt, position);
    const auto row = static_cast<uint32_t>(stmt->dae.fill_row);
    if (!b || row >= b->collected.count) return StmtFail(stmt, err::kGeneral);
    NameCell(stmt, position, stmt->dae.fill_row);
    stmt->dae.next_index = static_cast<uint16_t>(position + 1);
    CollectedClear(&b->collected, row);
    if (value) *value = ColumnValueAt(stmt, *b, stmt->dae.fill_row);
    const bool bulk = state == State::kBulk;
    if (!FindDataAtExecColumn(stmt, bulk ? stmt->setpos_columns : nullptr, bulk ? stmt->setpos_column_count : 0))
        stmt->dae_state.store(bulk ? State::kBulkReady : State::kSetPosReady);
    return SQL_NEED_DATA;
}

SQLRETURN BufferedParamData(StmtRecord *stmt, SQLPOINTER *value) {
    switch (stmt->dae_state.load()) {
        case State::kExecute:
        case State::kExecuteReady: return ParamDataParams(stmt, value);
        case State::kSetPos:
        case State::kBulk:
        case State::kSetPosReady:
        case State::kBulkReady: return ParamDataColumns(stmt, value);
        default: return StmtFail(stmt, err::kSequence);
    }
}

SQLRETURN BufferedPutData(StmtRecord *stmt, const void *data, SQLLEN length) {
    CollectedRows *rows = nullptr;
    int16_t c_type = 0;
    int16_t sql_type = 0;
    switch (stmt->dae_state.load()) {
        case State::kExecute:
        case State::kExecuteReady:
            if (ParamBinding *b = StmtParamBinding(static_cast<uint16_t>(stmt->dae.fill_index + 1), stmt)) {
                rows = &b->collected;
                c_type = b->c_type;
                sql_type = b->sql_type;
            }
            break;
        case State::kSetPos:
        case State::kBulk:
        case State::kSetPosReady:
        case State::kBulkReady:
            if (ColumnBinding *b = ColumnBindingAt(stmt, stmt->dae.fill_index)) {
                rows = &b->collected;
                c_type = b->c_type;
            }
            break;
        default: return SQL_SUCCESS;
    }
    if (!rows) return StmtFail(stmt, err::kSequence);
    if (stmt->dae.pieces > 0 && !TakesPieces(c_type, sql_type)) return StmtFail(stmt, err::kNonCharacterPieces);
    if (DriverErrorCode rc = AppendPiece(rows, static_cast<uint32_t>(stmt->dae.fill_row), data, length, c_type); rc != 0)
        return StmtFail(stmt, rc);
    ++stmt->dae.pieces;
    return SQL_SUCCESS;
}

}  // namespace

void DataAtExecBegin(StmtRecord *stmt, DataAtExecState state, bool agent_form) {
    stmt->dae.agent_form = agent_form;
    stmt->dae.named = false;
    stmt->dae.pieces = 0;
    stmt->dae.carry = 0;
    stmt->dae_state.store(state);
}

bool FindDataAtExecParam(StmtRecord *stmt) {
    const uint16_t n = stmt->param_count < stmt->param_slots ? stmt->param_count : stmt->param_slots;
    uint16_t index = stmt->dae.next_index;
    for (auto set = static_cast<uint32_t>(stmt->dae.scan_row); set < stmt->paramset_size; ++set, index = 0) {
        for (; index < n; ++index) {
            const ParamBinding &b = stmt->param_bindings[index];
            // Output parameters send nothing, whatever their length buffers hold.
            if (b.number != index + 1 || b.direction == SQL_PARAM_OUTPUT) continue;
            const SQLLEN *length = ParamLengthAt(stmt, b, set);
            if (length && IsDataAtExecLength(*length)) {
                stmt->dae.next_index = index;
                stmt->dae.scan_row = static_cast<int32_t>(set);
                return true;
            }
        }
    }
    stmt->dae.next_index = 0;
    stmt->dae.scan_row = 0;
    return false;
}

bool FindDataAtExecColumn(StmtRecord *stmt, const uint16_t *columns, uint16_t count) {
    const int32_t setpos_row = stmt->cursor.setPosRow;
    const int32_t rows = setpos_row > stmt->dae.scan_rows ? setpos_row : stmt->dae.scan_rows;
    uint16_t position = stmt->dae.next_index;
    for (int32_t row = stmt->dae.scan_row; row < rows; ++row, position = 0) {
        ColumnBindingNode *node = stmt->column_bindings;
        for (uint16_t p = 0; node && p < position; ++p) node = node->next;
        for (; node; node = node->next, ++position) {
            const ColumnBinding &b = node->binding;
            if (b.column == 0 || (columns && !Listed(columns, count, b.column))) continue;
            const SQLLEN *length = ColumnLengthAt(stmt, b, row);
            if (length && IsDataAtExecLength(*length)) {
                stmt->dae.next_index = position;
                stmt->dae.scan_row = row;
                return true;
            }
        }
    }
    stmt->dae.next_index = 0;
    stmt->dae.scan_row = 0;
    return false;
}

int CheckNeedData(StmtRecord *stmt, int32_t row, const uint16_t *columns, uint16_t count) {
    if (stmt->dae_state.load() != State::kNone) {
        stmt->error = err::kSequence;
        return -1;
    }
    const int32_t rowset = stmt->cursor.rowsetSize > 0 ? stmt->cursor.rowsetSize : 1;
    const int32_t setpos_row = stmt->cursor.setPosRow;
    const auto rows = static_cast<uint32_t>(setpos_row > rowset ? setpos_row : rowset);
    for (ColumnBindingNode *n = stmt->column_bindings; n; n = n->next) {
        if (DriverErrorCode rc = CollectedAlloc(&n->binding.collected, rows); rc != 0) {
            stmt->error = rc;
            return -1;
        }
    }
    stmt->dae.next_index = 0;
    stmt->dae.scan_row = row > 0 ? row - 1 : 0;
    stmt->dae.fill_row = 0;
    stmt->dae.scan_rows = row > 0 ? 1 : rowset;
    if (!FindDataAtExecColumn(stmt, columns, count)) return 0;
    if (columns) {
        DataAtExecBegin(stmt, State::kBulk, false);
        // From the first bulk operation that needs data on, the connection collects it here.
        if (stmt->conn) stmt->conn->caps.hasV2DAE = 0;
    } else {
        DataAtExecBegin(stmt, State::kSetPos, false);
    }
    return SQL_NEED_DATA;
}

// ---- callbacks

SQLRETURN CbParamData(void *record, const ArgSlot *args) {
    auto *stmt = static_cast<StmtRecord *>(record);
    // A stray call after the dialogue ended (or was cancelled) must not move the layers below.
    if (stmt->dae_state.load() == State::kNone) return StmtFail(stmt, err::kSequence);
    auto *value = SlotAs<SQLPOINTER *>(args[0]);
    return stmt->dae.agent_form ? AgentParamData(stmt, value) : BufferedParamData(stmt, value);
}

SQLRETURN CbPutData(void *record, const ArgSlot *args) {
    auto *stmt = static_cast<StmtRecord *>(record);
    // Pieces belong to a cell that SQLParamData named.
    if (stmt->dae_state.load() == State::kNone || !stmt->dae.named) return StmtFail(stmt, err::kSequence);
    const auto *data = SlotAs<const void *>(args[0]);
    const auto length = static_cast<SQLLEN>(args[1]);
    return stmt->dae.agent_form ? AgentPutData(stmt, data, length) : BufferedPutData(stmt, data, length);
}

}  // namespace ifx::odbc
