// Where repeated SQLGetData calls on one column stand: the cell in hand, the part of its value
// not yet delivered, and a piece of a long value that the statement owns meanwhile.
#pragma once

#include <cstdint>

namespace ifx::odbc {

struct GetDataState {
    uint16_t column;     // column of the cell last handled; 0 = none
    uint32_t row;        // that cell's row + 1; 0 = none (32 bits: rowsets may pass 65535 rows)
    void *data;          // next byte not yet delivered, or a piece of a long value
    int32_t value_type;  // the cell's ColumnValueType
    uint32_t remaining;  // bytes not yet delivered; for a long value the piece's length
    int32_t total;       // the value's whole length; SQL_NO_TOTAL unknown, SQL_NULL_DATA for NULL
    int32_t c_type;      // C type of the last conversion that was cut
    int32_t owned;       // data points to a piece the state owns
};

// Frees an owned piece (for the {length, pointer} value types the buffer it points to first)
// and leaves the state owning nothing.
void GetDataStateClear(GetDataState *state);

}  // namespace ifx::odbc
