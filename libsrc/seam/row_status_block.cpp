// Rowset status blocks: made by the cursor library's fetches, freed by both upper layers.
#include <cstdlib>

#include "seam/driver_errors.h"
#include "seam/shared_records.h"

int32_t RowStatusBlockInit(RowStatusBlock *block, int32_t rows) {
  if (block == nullptr || rows <= 0) return err::kGeneral;
  // The arguments were checked first, so a bad row count leaves the old contents alone. The
  // block's pointers must be null or owned by it.
  RowStatusBlockClear(block);
  auto *statuses = static_cast<uint16_t *>(std::malloc(static_cast<size_t>(rows) * sizeof(uint16_t)));
  Dataset *ds = DatasetNew();
  // Both allocations are tried before this test, so one path releases whichever succeeded while
  // the block stays empty.
  if (statuses == nullptr || ds == nullptr) {
    std::free(statuses);
    DatasetDelete(ds);
    return err::kMemory;
  }
  for (int32_t i = 0; i < rows; ++i) statuses[i] = kRowNoRow;
  block->statuses = statuses;
  block->rows = ds;
  block->rowCount = rows;
  return 0;
}

int32_t RowStatusBlockNew(RowStatusBlock **out, int32_t rows) {
  if (out == nullptr || rows <= 0) return err::kGeneral;
  // Zeroed memory matters: RowStatusBlockInit clears the block first and would otherwise free
  // garbage pointers.
  auto *block = static_cast<RowStatusBlock *>(std::calloc(1, sizeof(RowStatusBlock)));
  if (block == nullptr) return err::kMemory;
  if (const int32_t rc = RowStatusBlockInit(block, rows); rc != 0) {
    // Freeing the record alone is enough, as a failed init leaves nothing inside it.
    std::free(block);
    return rc;
  }
  *out = block;
  return 0;
}

void RowStatusBlockClear(RowStatusBlock *block) {
  if (block == nullptr) return;
  DatasetDelete(block->rows);
  std::free(block->statuses);
  *block = RowStatusBlock{};
}

void RowStatusBlockFree(RowStatusBlock **block) {
  if (block == nullptr || *block == nullptr) return;
  RowStatusBlockClear(*block);
  std::free(*block);
  *block = nullptr;
}
