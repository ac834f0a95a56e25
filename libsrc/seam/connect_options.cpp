// The connect-options block.
#include "seam/connect_options.h"

#include <cstdlib>

namespace {

ConnectOptions g_options{};

void FreeText(char **slot) {
    free(*slot);
    *slot = nullptr;
}

}  // namespace

ConnectOptions &ConnectOptionsBlock() { return g_options; }

void TakeConnectOptionsBlock(ConnectOptions *out) {
    *out = g_options;
    // The three texts now belong to out; nulling them keeps ClearConnectOptionsBlock from freeing
    // them a second time. The numeric settings stay in the block for a later connect.
    g_options.initialSqlFile = nullptr;
    g_options.clientLocale = nullptr;
    g_options.dbmsName = nullptr;
}

void ClearConnectOptionsBlock() {
    FreeText(&g_options.initialSqlFile);
    FreeText(&g_options.clientLocale);
    FreeText(&g_options.dbmsName);
}
