// SQLGetInfo and SQLGetFunctions: the width of every information item, the per-connection
// information cache, the items this layer answers itself (the conversion masks among them),
// copying a text answer out, and the fixed function tables.
#pragma once

#include <sqltypes.h>

#include <cstdint>

#include "seam/agent_ops.h"

namespace ifx::odbc {

// Sorted item lists (generated).
extern const uint16_t kInfoItems16[];
extern const int kInfoItems16Count;
extern const uint16_t kInfoItems32[];
extern const int kInfoItems32Count;
extern const uint16_t kInfoItemsText[];
extern const int kInfoItemsTextCount;
extern const uint16_t kInfoItemsLayer[];
extern const int kInfoItemsLayerCount;

enum class InfoKind { k16, k32, kText, kLayer, kOutOfRange };
InfoKind InfoItemKind(uint16_t item);

// Answers of SQLGetInfo kept per connection so that the agent is asked once. Plain data (it
// lives in the connection record, which is allocated zeroed): InfoCacheReset before first use.
inline constexpr int kInfoCacheValues = 120;
inline constexpr int kInfoCacheShorts = 40;
inline constexpr int kInfoCacheTexts = 40;
inline constexpr uint32_t kInfoNotAsked32 = 0xFFFFFFFFu;
inline constexpr uint16_t kInfoNotAsked16 = 0xFFFFu;
struct InfoCache {
    uint32_t values[kInfoCacheValues];
    uint16_t shorts[kInfoCacheShorts];
    char *texts[kInfoCacheTexts];  // malloc'd
};
// Every value to the not-asked mark, every text freed and null.
void InfoCacheReset(InfoCache *cache);
// The entry of an item in the array of its kind; -1 for an item that is not cached
// (SQL_DATABASE_NAME, the layer's own, out of range). Items 115 and 65003 share one entry.
int InfoCacheSlot(uint16_t item);
// A cached integer (16- or 32-bit item); false when not asked yet. An answer equal to the
// not-asked mark reads as not asked, so it is asked again.
bool InfoCacheGetInt(const InfoCache *cache, uint16_t item, uint32_t *value);
void InfoCachePutInt(InfoCache *cache, uint16_t item, uint32_t value);
// A cached text, or null.
const char *InfoCacheGetText(const InfoCache *cache, uint16_t item);
// Stores a copy (the whole text, even when the caller's buffer cut it). False when the item
// is not cached or memory ran out.
bool InfoCachePutText(InfoCache *cache, uint16_t item, const char *text);

// The conversion items (SQL_CONVERT_*: 53-71, 122, 125, 126).
bool IsConversionItem(uint16_t item);
// ConversionSupported: whether the first row of the agent's conversion table for the C type
// shares a bit with bits. False when the table is not bound (rows null or count 0).
bool ConversionSupported(const ConversionRow *rows, int32_t count, int32_t c_type, uint32_t bits);
// The test a conversion mask needs: (SQL type, bits) -> supported. The caller turns the SQL
// type into its default C type for the environment's ODBC version and asks ConversionSupported.
using ConversionTest = bool (*)(void *context, int32_t sql_type, uint32_t bits);
// The mask this layer answers for a conversion item; with wide the three wide bits
// (0xE00000) are added to a nonzero answer. 0 for an item that is not a conversion item.
uint32_t ConversionItemMask(uint16_t item, bool wide, ConversionTest test, void *context);
inline constexpr uint32_t kCvtWideBits = 0xE00000u;

// The layer's own answers that need no connection.
inline constexpr uint16_t kOdbcApiConformance = 1;    // item 9, 16-bit
inline constexpr const char kDriverOdbcVersion[] = "03.50";  // item 77
inline constexpr uint32_t kDtcTransitionCost = 3;     // item 1750, 32-bit

// Copies a text answer into the caller's buffer of buffer_length bytes; *length (when given)
// receives the full length in bytes. Returns 0, or 19 (data truncated) when cut.
// Narrow: the text as it is. Wide, agent text (UTF-8): converted to UCS-2. Wide, the layer's
// own texts (items 2 and 77): converted from the ANSI code page. A missing text (null) is
// answered as an empty one.
enum class InfoTextSource { kAgent, kLayer };
int32_t InfoCopyText(const char *text, bool wide, InfoTextSource source, void *value, int32_t buffer_length,
                     SQLSMALLINT *length);

// One SQLGetInfo call, without the connection record: what the call needs of the connection
// is passed in. ask_agent is the get-info operation on the agent connection (0 = answered).
struct InfoRequest {
    InfoCache *cache = nullptr;
    bool connected = false;
    const char *data_source_name = nullptr;  // the connection's; may be null
    bool agent_converts = false;             // capability bit 9: the agent answers SQL_CONVERT_*
    ConversionTest conversion_test = nullptr;
    void *conversion_context = nullptr;
    int32_t (*ask_agent)(void *context, uint32_t code, void *out, int32_t size) = nullptr;
    void *agent_context = nullptr;
};
struct InfoAnswer {
    SQLRETURN rc;
    int32_t error;  // the DriverErrorCode to store on the connection, 0 for none
};
inline constexpr int kInfoScratchBytes = 4096;
// Answers the item into value (buffer_length bytes for texts) and *length: the layer's own
// items without a connection; 08003 (52) for the others when not connected, S1096 (31) for an
// item out of range; integers and texts from the cache, else from the agent (its code and
// SQL_ERROR when it fails) and then cached; a cut text 01004 (19) with SQL_SUCCESS_WITH_INFO.
// wide: texts are written as UCS-2 (the driver's narrow texts are UTF-8 then).
InfoAnswer GetInfoAnswer(const InfoRequest &request, uint16_t item, void *value, SQLSMALLINT buffer_length,
                         SQLSMALLINT *length, bool wide);

// SQLGetFunctions.
extern const uint16_t kFunctionFlags[100];     // by function number below 100
extern const uint16_t kFunctionBitmap[250];    // function f is bit f % 16 of word f / 16
// Fills *out as SQLGetFunctions does: 0 the 100 flags, 999 the 250 words, a single function 1
// or 0. Nothing for a null out.
void GetFunctionsAnswer(uint16_t function, uint16_t *out);

}  // namespace ifx::odbc
