// The keyset record's life cycle.
#include "scrs/keyset_object.h"

#include <cstdlib>

// Builds a keyset record and takes it apart in layers: clearing empties what was read but keeps
// the record ready for another read, freeing also gives up the key columns, and the last layer
// releases the record itself.
int32_t SS_KeysetInit(KeysetObject **out) {
  if (out == nullptr) return 15;
  *out = nullptr;
  auto *keyset = static_cast<KeysetObject *>(std::calloc(1, sizeof(KeysetObject)));
  if (keyset == nullptr) return 16;
  keyset->keyRows = DatasetNew();
  if (keyset->keyRows == nullptr) {
    std::free(keyset);
    return 16;
  }
  DSC_Init(&keyset->cache);
  *out = keyset;
  return 0;
}

void SS_KeysetClear(KeysetObject *keyset) {
  if (keyset == nullptr) return;
  DatasetFree(keyset->keyRows);
  std::free(keyset->rowStatuses);
  keyset->rowStatuses = nullptr;
  DSC_Close(&keyset->cache);
}

void SS_KeysetFree(KeysetObject *keyset) {
  if (keyset == nullptr) return;
  SS_KeysetClear(keyset);
  elem_array_free(&keyset->keyColumns, nullptr);  // ColumnDescriptor owns nothing
}

void KS_FreeKeysetObject(KeysetObject **keyset) {
  if (keyset == nullptr || *keyset == nullptr) return;
  SS_KeysetFree(*keyset);
  // The calls before this emptied the block but left keyRows pointing at it, so it goes before the
  // record.
  DatasetDelete((*keyset)->keyRows);
  std::free(*keyset);
  *keyset = nullptr;
}
