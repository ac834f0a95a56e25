// DRV_GetInfo and DRV_SetInfo of the agent.
#include "drv_inf/agent_getinfo.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "drv_inf/agent_connect.h"
#include "drv_inf/agent_cursor.h"
#include "drv_inf/agent_describe.h"
#include "drv_inf/agent_getinfo_table.h"
#include "drv_inf/agent_messages.h"
#include "drv_inf/agent_op_table.h"
#include "host/resources.h"
#include "util/alloc.h"
#include "util/log.h"

namespace ifx::agent {

// Answers information codes and applies option codes for environment, connection and cursor
// handles. INF_GetInfo and INF_SetInfo split a code by level, resolve the handle with the matching
// lookup and pass the code on. Reads build an Answer, which Deliver writes in the form the code
// asks for; get-info items come from a sorted table by binary search, and its computed rows go on
// to ComputedItem. Cursor type and concurrency pass through CoerceCursorOption, which itself asks
// for the supported set with a get-info call. Result 21 stands for an unknown handle or null
// value, 43 for a refused option and 75 for a replaced value.
const InfoItemRow *FindInfoItem(uint32_t item) {
    const InfoItemRow *end = kInfoItems + kInfoItemCount;
    const InfoItemRow *it =
        std::lower_bound(kInfoItems, end, item, [](const InfoItemRow &r, uint32_t v) { return r.item < v; });
    return (it != end && it->item == item) ? it : nullptr;
}

namespace {

// One answer: a number or a text, or none (the code is not answered).
struct Answer {
    // Stays false for a code nobody answers; Deliver then returns 1 and writes nothing.
    bool known = false;
    bool text = false;
    int32_t value = 0;
    std::string str;
};

// The value is narrowed to 32 bits here, so a caller with a wider count has to clamp it first, as
// CursorAnswer does.
Answer Num(int64_t v) {
    Answer a;
    a.known = true;
    a.value = static_cast<int32_t>(v);
    return a;
}

Answer Text(std::string s) {
    Answer a;
    a.known = true;
    a.text = true;
    a.str = std::move(s);
    return a;
}

// The form in the code decides the layout, not the kind of the answer: a number asked for as text
// comes out as an empty string, and a text asked for as a number comes out as 0.
int32_t Deliver(const Answer &a, InfoCode code, void *out, int32_t bufferSize, int16_t *outLength) {
    if (!a.known) return 1;
    if (Info::Form(code) == Info::kFormText) {
        // Cut to the buffer and always terminated; the length is what was copied.
        const std::string &s = a.text ? a.str : std::string();
        // Stays 0 without a usable buffer, so a call made only for the length gets 0, not the size
        // the text needs.
        int16_t copied = 0;
        if (out && bufferSize > 0) {
            // One byte is kept for the terminator: "informix9" into a buffer of 5 copies "info",
            // and the reported length is 4.
            const std::size_t n = std::min<std::size_t>(s.size(), static_cast<std::size_t>(bufferSize) - 1);
            memcpy(out, s.data(), n);
            static_cast<char *>(out)[n] = '\0';
            copied = static_cast<int16_t>(std::min<std::size_t>(n, INT16_MAX));
        }
        if (outLength) *outLength = copied;
        return 0;
    }
    const int32_t v = a.text ? 0 : a.value;
    // Copied bytewise because out carries no alignment promise. bufferSize plays no part for
    // numbers: out must have room for four bytes.
    if (out) memcpy(out, &v, sizeof v);
    if (outLength) *outLength = 4;
    return 0;
}

// Reached for table rows marked Computed. A new row of that kind also needs a case here, or the
// item stays unanswered.
Answer ComputedItem(AgentConnection *c, uint32_t item) {
    const PhysicalConnection *pc = c->phys;
    switch (item) {
        case 6: return Text(host::resource_string(host::ResourceId::kFileName));
        case 13: return Text(pc->online ? "Informix 2000 Online" : "Informix 2000 SE");
        case 16: return Text(pc->database);
        case 17: return Text(c->options.dbmsName && c->options.dbmsName[0] ? c->options.dbmsName : "INFORMIX");
        case 25: return Text(c->dataSourceReadOnly ? "Y" : "N");
        case 26: return Num(DefaultIsolation(pc));
        case 29: return Text(pc->delimident ? "\"" : " ");
        case 44: return Num(ScrollOptionsMask(c));
        case 46: return Num(pc->logged ? 1 : 0);
        case 47: {
            std::string u = pc->user;
            // The cast to unsigned char matters: tolower is undefined for a negative char, which a
            // non-ASCII user name can contain.
            for (char &ch : u) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
            return Text(u);
        }
        case 72: return Num(SupportedIsolations(pc));
        case 89: return Text(pc->ansi ? "INT,REAL" : "");
        case 93: return Num(pc->ansi ? 3 : 4);
        case 98: return Num(pc->online ? 16 : 8);
        case 102: return Num(pc->online ? 255 : 120);
        default: return Answer{};
    }
}

Answer ConnectionAnswer(AgentConnection *c, InfoCode code) {
    const uint32_t item = Info::Item(code);
    switch (Info::Class(code)) {
        case Info::kClassProperty:
            switch (item) {
                case 0x0D: return Text(c->phys->online ? c->phys->database : "");
                case 0x01: return Num(146924);
                case 0x02:
                case 0x03:
                case 0x04:
                case 0x06:
                case 0x0A:
                case 0x0E: return Num(1);
                // Reading this item has a side effect: SetCursor accepts dynamic cursors and
                // nonzero keyset sizes only once the flag is set.
                case 0x08: c->capabilitiesQueried = 1; return Num(1);
                case 0x09: return Num(255);
                case 0x0B: return Num(c->options.dynCursSensitivity == kSensitivityHigh ? 1 : 0);
                case 0x11: return Num(AgentCapabilities(c));
#if IFX_WIDE
                case 0x13: return Num(c->wide ? 1 : 0);
#endif
                case 0x17:
                case 0x18: return Num(0);
                default: return Answer{};
            }
        case Info::kClassOption:
            switch (item) {
                case Info::kOptAutocommit: return Num(c->autocommit ? 1 : 0);
                case Info::kOptAccessMode: return Num(c->accessReadOnly ? 1 : 0);
                // The level that was asked for. Under autocommit the server may be running at 2
                // while this still answers 4 or 8.
                case Info::kOptIsolation: return Num(c->isolation);
                default: return Answer{};
            }
        case Info::kClassGetInfo: {
            const InfoItemRow *row = FindInfoItem(item);
            if (!row) return Answer{};
            switch (row->kind) {
                case InfoItemKind::Integer: return Num(row->value);
                case InfoItemKind::Text: return Text(row->text);
                case InfoItemKind::Computed: return ComputedItem(c, item);
            }
            return Answer{};
        }
        default: return Answer{};
    }
}

Answer CursorAnswer(AgentCursor *k, InfoCode code) {
    const uint32_t item = Info::Item(code);
    const ScrollCursor &s = k->scroll;
    if (Info::Class(code) == Info::kClassProperty)
        // A count beyond what the 32-bit answer holds saturates rather than wrapping negative.
        return item == 0 ? Num(k->statement.kind == kStmtDataChange
                                   ? static_cast<int32_t>(k->rowsCount > INT32_MAX ? INT32_MAX : k->rowsCount)
                                   : -1)
                         : Answer{};
    if (Info::Class(code) != Info::kClassOption) return Answer{};
    switch (item) {
        case 1: return Num(k->maxRows);
        case 2: return Num(k->noScan ? 1 : 0);
        case 3: return Num(k->maxLength);
        case 6: return Num(s.cursorType);
        case 7: return Num(s.concurrency);
        case 8: return Num(s.keysetSize);
        case 9: return Num(s.rowsetSize);
        case 10: return Num(s.simulateCursor);
        case 11: return Num(s.retrieveData);
        case 12: return Num(s.useBookmarks);
        case 13:
        case 14: return Num(0);
        case 1048: return Num(k->lastRowId);
        case 1049: return Num(k->lastSerial);
        case 1050: return Num(s.valueColumnSource);
        case 1052: return Num(s.baseColumnInfo);
        default: return Answer{};
    }
}

// The database switch: reconnect the physical connection to another database, or go back.
int32_t SwitchDatabase(AgentConnection *c, const char *name) {
    if (!name) return 21;
    if (!DatabaseNameAcceptable(name)) {
        PostAgentText(&c->queue, 127,
                      "Invalid catalog name: a database name may not hold a path separator or exceed 128 characters");
        return 127;
    }
    // Held until return, so the disconnect, the reconnect and a possible fallback happen as one
    // step for other holders of this lock.
    std::lock_guard<host::ProcessLock> guard(ProcessMutex());
    PhysicalConnection *pc = c->phys;
    _disconnect(pc, nullptr);
    char *old = pc->database;
    // The name is only borrowed for the attempt. The old string is kept until the connect
    // succeeds, so that a failure can put it back.
    pc->database = const_cast<char *>(name);
    const int rc = _connect(pc, nullptr);
    // Server cursors and transactions did not survive the reconnect.
    c->txnFlags &= ~kTxnOpen;
    if (rc != 0) {
        pc->database = old;
        // Goes back to the previous database. rc still holds the error of the failed switch, and
        // that is the one reported.
        _connect(pc, nullptr);
        PostServerCode(&c->queue, rc);
        return MapSqlCode(rc, 127);
    }
    free(old);
    // Every text of a physical connection is the utility allocator's, never null.
    pc->database = s_strdup(name);
    return 0;
}

int32_t SetConnection(AgentConnection *c, InfoCode code, void *value) {
    const uint32_t item = Info::Item(code);
    // Must come before the numeric path: here value points to a text, while the options below read
    // it as a 32-bit number.
    if (Info::Class(code) == Info::kClassOption && item == Info::kOptCurrentQualifier)
        return SwitchDatabase(c, static_cast<const char *>(value));
    if (!value) return 21;
    int32_t v;
    memcpy(&v, value, sizeof v);
    if (Info::Class(code) == Info::kClassProperty) {
        switch (item) {
            case 0x0C: c->odbcVersion = v; return 0;
            case 0x0F: c->deferLongFetch = v; return 0;
            default: return 43;
        }
    }
    if (Info::Class(code) != Info::kClassOption) return 43;
    switch (item) {
        case Info::kOptAutocommit: {
            const int32_t rc = SetTxnState(c, v != 0 ? kTxnAutocommitOn : kTxnAutocommitOff);
            if (rc != 0) return rc;
            // Repeatable read and serializable run as committed read under autocommit; send the
            // level again so that the server follows the new autocommit mode.
            if (c->phys->logged && (c->isolation == 4 || c->isolation == 8)) {
                // A stored level of 8 goes out as 2 while autocommit is on and as 8 once it is
                // off. c->isolation is not changed, so the wanted level can be restored later.
                const int32_t sent = c->autocommit ? 2 : c->isolation;
                const int r = _set_isolation(c->phys, sent, 0, &c->queue);
                if (r != 0) return MapSqlCode(r, 15);
            }
            return 0;
        }
        case Info::kOptAccessMode: c->accessReadOnly = v != 0 ? 1 : 0; return 0;
        case Info::kOptIsolation: return SetIsolation(c, v);
        default: return 43;
    }
}

int32_t SetCursor(AgentCursor *k, InfoCode code, void *value) {
    if (Info::Class(code) != Info::kClassOption) return 43;
    if (!value) return 21;
    int32_t v;
    memcpy(&v, value, sizeof v);
    AgentConnection *c = k->conn;
    ScrollCursor &s = k->scroll;
    switch (Info::Item(code)) {
        case 1: {
            const int32_t limit = c->options.maxRows;
            // 0 counts as exceeding a configured limit. With a limit of 500, both 0 and 800 store
            // 500 and return 75, while 200 is stored as given; a limit of 0 turns the check off.
            if (limit != 0 && (v == 0 || v > limit)) {
                k->maxRows = limit;
                return 75;
            }
            k->maxRows = v;
            return 0;
        }
        case 2: k->noScan = v != 0 ? 1 : 0; return 0;
        case 3: k->maxLength = v; return 0;
        case 10: s.simulateCursor = v; return 0;
        case 11: s.retrieveData = v; return 0;
        case 12: s.useBookmarks = v; return 0;
        case 1052: s.baseColumnInfo = v; return 0;
        case 1054: s.addKeyColumns = v; return 0;
        case 6: {
            // 75 is a success with a replaced value, so the code goes on with the new v; other
            // nonzero codes leave the cursor unchanged.
            int32_t rc = CoerceCursorOption(&s, c->self, 6, &v);
            if (rc != 0 && rc != 75) return rc;
            // Checked after the coercion, on the value that would be stored: a dynamic cursor
            // becomes a keyset one until the capabilities have been read.
            if (v == SCK_Dynamic && !c->capabilitiesQueried) {
                v = SCK_Keyset;
                rc = 75;
            }
            s.flags |= SCF_TypeSet;
            s.cursorType = v;
            return rc;
        }
        case 7: {
            const int32_t rc = CoerceCursorOption(&s, c->self, 7, &v);
            if (rc != 0 && rc != 75) return rc;
            s.concurrency = v;
            return rc;
        }
        case 8: {
            // Before the capabilities are read, a nonzero size returns 75 and the stored size and
            // flags stay as they were.
            if (!c->capabilitiesQueried && v != 0) return 75;
            int32_t rc = 0;
            if (v > 5000) {
                v = 5000;
                rc = 75;
            }
            s.flags |= SCF_KeysetSizeChanged;
            s.keysetSize = v;
            return rc;
        }
        case 9: {
            int32_t rc = 0;
            // Unless the data source lifts the limit, a request for 250 rows stores 100 and
            // returns 75.
            if (!c->options.noRowsetSizeLimit && v > 100) {
                v = 100;
                rc = 75;
            }
            s.flags |= SCF_RowsetSizeChanged;
            // Both prepared marks were set under the earlier rowset size, so they are dropped
            // whenever a size is stored.
            s.refetchPrepared &= static_cast<uint16_t>(~(kRefetchKeyedPrepared | kRefetchValuesPrepared));
            s.rowsetSize = v;
            return rc;
        }
        // A trigger, not a stored setting: a nonzero value runs the probe unless paramsProbed is
        // already set, and the probe's code is the result.
        case 15: return v != 0 && !k->paramsProbed ? DescribeParamsByProbe(k) : 0;
        case 1050:
            if (v != 1 && v != 2) return 21;
            s.valueColumnSource = v;
            return 0;
        default: return 43;
    }
}

// Ties an option to the get-info item that holds its mask of supported values. fallback is a chain
// in which each entry is followed by its replacement, ended by -999.
struct CursorOptionRow {
    int32_t option;
    uint32_t item;
    int32_t fallback[5];
    int32_t bits[9];  // {bit, value} pairs, ended by -999
};

constexpr CursorOptionRow kCursorOptionTable[] = {
    {7, 43, {2, 3, 4, 3, -999}, {1, 1, 2, 2, 4, 3, 8, 4, -999}},
    {6, 44, {2, 1, 3, 1, -999}, {1, 0, 2, 1, 4, 2, 16, 3, -999}},
    {0, 0, {-999}, {-999}},
};

// The bit that stands for a value; 0 when the list has none (the value counts as supported).
uint32_t BitOf(const CursorOptionRow &row, int32_t value) {
    // Steps by two because the list holds pairs; the -999 is tested only in the bit position.
    for (int i = 0; row.bits[i] != -999; i += 2)
        if (row.bits[i + 1] == value) return static_cast<uint32_t>(row.bits[i]);
    return 0;
}

}  // namespace

uint32_t AgentCapabilities(AgentConnection *c) {
    c->capabilitiesQueried = 1;
    // The two words differ only in bit 0x0100, which is left out when the data source has
    // noAutocommit set.
    return c->options.noAutocommit ? 0x34BF : 0x35BF;
}

// The ANSI test comes first, so such a database gives 8 whatever its logged flag says.
int32_t CurrentIsolation(const PhysicalConnection *pc) { return pc->ansi ? 8 : pc->logged ? 2 : 1; }

int32_t DefaultIsolation(const PhysicalConnection *pc) { return pc->online ? 1 : CurrentIsolation(pc); }

int32_t SupportedIsolations(const PhysicalConnection *pc) {
    // 15 is 1 + 2 + 4 + 8, all four levels; the other databases have a single level.
    if (pc->logged && pc->online) return 15;
    return pc->ansi ? 8 : pc->logged ? 2 : 1;
}

uint32_t ScrollOptionsMask(const AgentConnection *c) {
    // 17 is 1 + 16, which by kCursorOptionTable leaves cursor types 0 and 3; 31 also admits 1 and
    // 2.
    return c->options.dynCursSensitivity == kSensitivityDisabled ? 17 : 31;
}

int32_t SetIsolation(AgentConnection *c, int32_t level) {
    // Tested before the logging check, so asking for the current level succeeds even on a database
    // without logging.
    if (level == c->isolation) return 0;
    PhysicalConnection *pc = c->phys;
    if (!pc->logged) return 43;
    const int32_t supported = pc->online ? 15 : pc->ansi ? 8 : 2;
    // Exactly one supported bit may be set. Level 6 fails because 6 & 5 is 4, although 2 and 4 are
    // both supported online.
    if (level <= 0 || (level & supported) != level || (level & (level - 1)) != 0) return 43;
    const int32_t sent = (c->autocommit && (level == 4 || level == 8)) ? 2 : level;
    const int rc = _set_isolation(pc, sent, 0, &c->queue);
    if (rc != 0) return MapSqlCode(rc, 15);
    // Stored only after the server accepted the change, and as the level asked for, not the one
    // sent, so that SetConnection can send it again when autocommit changes.
    c->isolation = level;
    return 0;
}

// Replaces the value step by step until its bit is in the supported set. Type 2 against mask 17:
// bit 4 is missing, so 1 is tried; bit 2 is missing, so 3 is tried; bit 16 is present, so 3 is
// stored and 75 returned.
int32_t CoerceCursorOption(ScrollCursor *s, AgentHandle conn, int32_t option, int32_t *value) {
    const CursorOptionRow *row = kCursorOptionTable;
    while (row->option != 0 && row->option != option) ++row;
    // Options without a row are accepted unchanged.
    if (row->option == 0) return 0;
    // The supported set comes from the layer below the cursor library; without that library
    // the agent itself is the layer below.
    const InfoCode code = Info::kConnGetInfoIntBase + row->item;
    int32_t set = 0;
    int16_t len = 0;
    const int32_t rc = (s && s->lower) ? AgentCall<&AgentOps::DRV_GetInfo>(s->lower, s->hConnection, code, &set, 4, &len)
                                       : INF_GetInfo(conn, code, &set, 4, &len);
    // When the supported set cannot be read, the value is left as it is and counts as accepted.
    if (rc != 0) return 0;
    int32_t v = *value;
    int pos = 0;
    for (;;) {
        const uint32_t bit = BitOf(*row, v);
        if (bit == 0 || (static_cast<uint32_t>(set) & bit) != 0) break;
        // The search resumes at pos because a value can occur twice in a chain. In 2, 1, 3, 1,
        // starting over each time would go from 1 to 3 and back without end; this way the second 1
        // reaches -999 and gives 43.
        int i = pos;
        while (row->fallback[i] != -999 && row->fallback[i] != v) ++i;
        if (row->fallback[i] == -999 || row->fallback[i + 1] == -999) return 43;
        v = row->fallback[i + 1];
        pos = i + 1;
    }
    if (v == *value) return 0;
    *value = v;
    return 75;
}

}  // namespace ifx::agent

using namespace ifx::agent;

int32_t INF_GetInfo(AgentHandle h, InfoCode code, void *out, int32_t bufferSize, int16_t *outLength) {
    switch (Info::Level(code)) {
        case Info::kLevelServer: {
            if (!LookupEnv(h)) return 21;
            // The agent's name is the one code answered at this level.
            if (code != Info::kAgentName) return 1;
            AgentReadyMarkSet();
            return Deliver(Text("informix9"), code, out, bufferSize, outLength);
        }
        case Info::kLevelConnection: {
            AgentConnection *c = LookupConn(h);
            if (!c) return 21;
            return Deliver(ConnectionAnswer(c, code), code, out, bufferSize, outLength);
        }
        case Info::kLevelCursor: {
            AgentCursor *k = LookupCursor(h);
            if (!k) return 21;
            return Deliver(CursorAnswer(k, code), code, out, bufferSize, outLength);
        }
        default: return 1;
    }
}

int32_t INF_SetInfo(AgentHandle h, InfoCode code, void *value) {
    switch (Info::Level(code)) {
        // Nothing can be set at this level: a valid handle gives 43, an unknown one 21.
        case Info::kLevelServer: return LookupEnv(h) ? 43 : 21;
        case Info::kLevelConnection: {
            AgentConnection *c = LookupConn(h);
            if (!c) return 21;
            return SetConnection(c, code, value);
        }
        case Info::kLevelCursor: {
            AgentCursor *k = LookupCursor(h);
            if (!k) return 21;
            return SetCursor(k, code, value);
        }
        default: return 1;
    }
}
