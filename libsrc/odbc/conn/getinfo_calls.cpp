// SQLGetInfo (both widths) and SQLGetFunctions on a connection: the request the answer tables
// need, the agent's get-info operation behind it and the conversion test over the agent's
// conversion table.
#include <sqlext.h>

#include "odbc/conn/connection.h"
#include "odbc/conn/environment.h"
#include "odbc/conn/getinfo_items.h"
#include "odbc/convert/c_types.h"
#include "odbc/core/dispatcher.h"

namespace ifx::odbc {
namespace {

bool ConversionTestOf(void *context, int32_t sql_type, uint32_t bits) {
    auto *conn = static_cast<ConnRecord *>(context);
    const OpTableRequest &t = conn->conversion_table;
    if (t.tableType != 1) return false;
    int version = conn->env ? conn->env->odbc_version : kOdbcVersion2;
    return ConversionSupported(t.rows, t.rowCount, DefaultCType(sql_type, version), bits);
}

int32_t AskAgent(void *context, uint32_t code, void *out, int32_t size) {
    auto *conn = static_cast<ConnRecord *>(context);
    return AgentCall<&AgentOps::DRV_GetInfo>(&conn->binding, conn->agent_connection, code, out, size, nullptr);
}

}  // namespace

SQLRETURN CbGetInfo(void *record, const ArgSlot *args) {
    auto *conn = static_cast<ConnRecord *>(record);
    InfoRequest request;
    request.cache = &conn->info_cache;
    request.connected = conn->state == 2;
    request.data_source_name = conn->dsn;
    request.agent_converts = conn->caps.bit9 != 0;
    request.conversion_test = ConversionTestOf;
    request.conversion_context = conn;
    request.ask_agent = AskAgent;
    request.agent_context = conn;
    InfoAnswer a = GetInfoAnswer(request, static_cast<uint16_t>(args[0]), SlotAs<void *>(args[1]),
                                 static_cast<SQLSMALLINT>(args[2]), SlotAs<SQLSMALLINT *>(args[3]), args[4] == 'W');
    if (a.error) conn->error = a.error;
    return a.rc;
}

// The answer needs no connection state.
SQLRETURN CbGetFunctions(void *, const ArgSlot *args) {
    GetFunctionsAnswer(static_cast<uint16_t>(args[0]), SlotAs<uint16_t *>(args[1]));
    return SQL_SUCCESS;
}

}  // namespace ifx::odbc
