// The connect-options block: process-wide settings of the connect in progress that the ODBC
// layer writes from the connection string and the agent copies when it connects. Read and
// written under the process-wide connect lock.
#pragma once

#include <cstdint>

// Texts are malloc'd; whoever takes them frees them with free().
struct ConnectOptions {
    int32_t dynCursSensitivity;  // 0 low, 1 high, 2 disabled
    int32_t jetMode;
    int32_t noAutocommit;
    int32_t maxRows;
    int32_t noRowsetSizeLimit;
    char *initialSqlFile;
    int32_t forceOnlineDb;
    int32_t forceDormant;
    int32_t multipleSessions;  // never set: the keyword is read but not applied
    int32_t spacePadChar;
    char *clientLocale;
    char *dbmsName;
};
// The block itself.
ConnectOptions &ConnectOptionsBlock();
// The agent's copy: the whole block, its texts taken over (null in the block afterwards).
void TakeConnectOptionsBlock(ConnectOptions *out);
// Frees the block's texts.
void ClearConnectOptionsBlock();
