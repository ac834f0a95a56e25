// Data at execution in the agent: cells of a row block whose indicator is -2 (the value comes
// later) in the parameters of an execute or the new values of a positioned update or add.
// The cells are named one by one through DRV_ParamData, their pieces collected through
// DRV_PutData, merged into the row block when all are in (a column of variable width is
// widened to its longest value), and then the execute or the positioned operation runs.
#pragma once

#include <cstdint>
#include <vector>

#include "seam/agent_ops.h"
#include "seam/dataset.h"

namespace ifx::agent {

struct AgentCursor;

// The pieces collected for one cell: an owned malloc buffer (handed to the row block's own
// {length, pointer} cells at the merge), its length and room, and NULL or not.
struct DaePiece {
    uint8_t *buffer = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;
    int16_t indicator = 0;
};

// The pieces of one row-block column, one per row.
struct DaePieceColumn {
    int32_t valueType = CVT_NONE;  // of the column's first piece that carried a value
    std::vector<DaePiece> rows;
};

// Piece storage for one row block: one record per column. Frees the buffers it still owns.
class DaePieces {
public:
    DaePieces() = default;
    DaePieces(const DaePieces &) = delete;
    DaePieces &operator=(const DaePieces &) = delete;
    ~DaePieces() { Clear(); }

    void Clear();
    void Reset(uint16_t columns, uint32_t rows);  // throws std::bad_alloc
    bool empty() const { return columns_.empty(); }
    DaePieceColumn &column(uint16_t c) { return columns_[c]; }
    uint16_t columnCount() const { return static_cast<uint16_t>(columns_.size()); }

private:
    std::vector<DaePieceColumn> columns_;
};

// Where a cursor's data-at-execution dialogue stands.
enum class DaeState : int32_t {
    kNone = 0,
    kExecute = 1,       // an execute waits for cells
    kSetPos = 2,        // a positioned update or add waits for cells
    kExecuteReady = 4,  // every cell of the execute is named: the next DRV_ParamData merges and runs
    kSetPosReady = 5,   // likewise for the positioned operation
};

// A cell of a row block; -2 in both means none.
struct DaeCell {
    int32_t row = -2;
    int32_t column = -2;
};

struct DataAtExec {
    DaeState state = DaeState::kNone;
    DaeCell next;
    DaeCell current;
    uint32_t putCount = 0;  // DRV_PutData calls for the current cell
    DaePieces execute;
    DaePieces setPos;
};

// Called by the execute before anything runs: 0 when the parameter row block holds no
// data-at-execution cell, else 102 with the dialogue started.
int32_t BeginExecuteDAE(AgentCursor *c);

}  // namespace ifx::agent
