// Release of the long-value piece a statement's SQLGetData state holds.
#include "odbc/convert/get_data_state.h"

#include <cstdlib>

#include "seam/dataset.h"

namespace ifx::odbc {

void GetDataStateClear(GetDataState *state) {
    if (state->owned && state->data) {
        if (DatasetTypeOwnsBuffers(state->value_type)) free(static_cast<DatasetLongCell *>(state->data)->p);
        free(state->data);
        state->data = nullptr;
    }
    state->owned = 0;
}

}  // namespace ifx::odbc
