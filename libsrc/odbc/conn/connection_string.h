// Connection strings and data-source settings: the 29 keywords, their defaults from odbc.ini
// (the data source's section, a file data source's "ODBC" section, or "Default"), the login
// prompt decision, the process-wide ConnectOptions block that the agent copies when it
// connects, the connection's settings, and the completed connection string.
//
// Everything here runs under the process-wide connect lock: the ConnectOptions block and the
// installer's configuration mode are process-wide.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "seam/connect_options.h"

namespace ifx::odbc {

// Rows of the keyword table, in table order.
enum class ConnKey : int {
    kDsn, kUid, kReadOnly, kPwd, kFbs, kNlb, kMaxRows, kNoac, kDatabase, kHost, kProto, kService,
    kJet, kInfServer, kNrssl, kDriver, kFdsn, kInitSql, kMultiSess, kSpacePadChar,
    kDynCursSensitivity, kForceOnlineDb, kDlf, kClientLoc, kForceDormant, kFileDsn, kSqlDbmsName,
    kIv, kIa,
};
inline constexpr int kConnKeyCount = 29;

struct ConnKeywordDef {
    const char *keyword;
    const char *ini_name;  // the odbc.ini value name, or null: no default
    int32_t log;           // 1: keyword and value may appear in the trace
    int32_t max;           // maximum length of a default, terminator included
};
extern const ConnKeywordDef kConnKeywordDefs[kConnKeyCount];

// One row's state during a connect.
struct ConnKeyword {
    bool supplied = false;  // the connection string gave it
    bool has_value = false;
    std::string value;
};

// The keyword table of one connect. Values are kept whole whatever their length; only
// defaults are cut to their row's maximum.
class ConnKeywordTable {
public:
    ConnKeywordTable() = default;
    ~ConnKeywordTable() { Clear(); }
    ConnKeywordTable(const ConnKeywordTable &) = delete;
    ConnKeywordTable &operator=(const ConnKeywordTable &) = delete;

    // Empties every row (wiping the values: the password is one of them).
    void Clear();
    ConnKeyword &operator[](ConnKey k) { return rows_[static_cast<int>(k)]; }
    const ConnKeyword &operator[](ConnKey k) const { return rows_[static_cast<int>(k)]; }
    // The value, or null when the row has none.
    const char *Value(ConnKey k) const;
    // A flag keyword: "TRUE" or "YES" in any case.
    bool Flag(ConnKey k) const;
    void Set(ConnKey k, std::string value, bool supplied);

private:
    ConnKeyword rows_[kConnKeyCount];
};

// Row of a keyword (case-blind), or -1.
int FindConnKeyword(const char *keyword, size_t length);

// Splits the text at ';' into "keyword=value" entries and fills the rows it names (last one
// wins; entries without '=' and unknown keywords are ignored), then the defaults. A value that
// starts with '{' runs to its matching '}' ("}}" stands for one '}') and may hold ';'; the
// braces are not part of it, except in DRIVER, kept as it came. A null text only clears the
// table. With width_mark 'W' (a wide connection of the Unicode build) the defaults, UTF-8
// text, are cut at whole characters.
void ParseConnectString(ConnKeywordTable &table, const char *text, int width_mark);
// Reads the braced value whose '{' is at s[open] into *value ("}}" gives '}'); returns the
// position after its closing brace, or s.size() when it has none.
size_t ReadBracedValue(std::string_view s, size_t open, std::string *value);
// Appends a value as a connection string carries it: in braces, with every '}' doubled, when
// it holds ';' or starts with '{', else as it is.
void AppendConnectValue(std::string &out, std::string_view value);
// The SQLConnect form: the three rows are filled from the arguments themselves (so that a
// ';' in one of them stays inside it), then the defaults.
void FillConnectArguments(ConnKeywordTable &table, const std::string &dsn, const std::string &uid,
                          const std::string &pwd, int width_mark);
// The defaults of every row that was not supplied and has an odbc.ini name.
void FillDefaults(ConnKeywordTable &table, int width_mark);

// The driver description that "[ODBC Data Sources]" gives the data source named by the DSN
// row, user configuration first, then system; empty when none (up to 254 bytes).
std::string DsnDriverDescription(const ConnKeywordTable &table);
// The description shown by the prompt: the DRIVER value (the text inside its braces when it
// has some), else DsnDriverDescription.
std::string PromptDescription(const ConnKeywordTable &table);

// Completion modes of SQLDriverConnect.
inline constexpr int kDriverNoPrompt = 0;
inline constexpr int kDriverComplete = 1;
inline constexpr int kDriverPrompt = 2;
inline constexpr int kDriverCompleteRequired = 3;

// Whether the completion mode asks for the prompt with the rows as they are.
bool PromptNeeded(const ConnKeywordTable &table, int completion_mode);
// NLB in place of the prompt: when no user was supplied (or it is empty), LastUser of the data
// source's section becomes the user.
void ApplyNoLoginBox(ConnKeywordTable &table, int width_mark);

// Dynamic-cursor sensitivity: first character 'D' 2, 'H' 1, anything else 0.
int32_t ParseDynCursSensitivity(const char *text);
const char *DynCursSensitivityName(int32_t value);  // "LOW", "HIGH", "DISABLED"

// The numbers of FBS and MAXROWS, read as atoi reads them (leading blanks, sign, digits up to
// the first other character) but saturating instead of overflowing.
int64_t ParseLeadingInteger(const char *text);
// FBS: 60 when missing, 0, negative or not a number.
int32_t FetchSizeOf(const char *text);
// MAXROWS: 0 (no limit) when missing, negative or not a number.
int32_t MaxRowsOf(const char *text);

// Writes the process-wide ConnectOptions block from the rows. Every text is replaced: an empty
// keyword leaves null, so a connect never inherits the texts of an earlier one that failed
// before the agent took them.
void ApplyConnectOptions(const ConnKeywordTable &table);

// Flag bits of the connection record that a connect sets from its keywords.
inline constexpr uint16_t kConnFlagReadOnly = 1u << 1;
inline constexpr uint16_t kConnFlagDeferLongFetch = 1u << 5;
inline constexpr uint16_t kConnFlagIncludeViews = 1u << 8;
inline constexpr uint16_t kConnFlagIncludeAll = 1u << 9;
// Bits 0-5 are cleared before the keywords set theirs.
inline constexpr uint16_t kConnFlagsClearedAtConnect = 0x003F;

// What a connect gives the connection record.
struct ConnSettings {
    bool has_dsn = false;      // false: no data source name (a file data source without DSN)
    std::string dsn;           // the DSN value, or "Default"
    std::string user;
    std::string password;      // never traced
    std::string database;      // cn_dbpath
    std::string host;          // cn_dbhost
    std::string protocol;
    std::string informix_options;  // cn_dbopts: "-V s -S i -H h -P p", each part only when given
    uint16_t flags_set = 0;        // kConnFlag* bits to set after clearing kConnFlagsClearedAtConnect
    int32_t fetch_size = 60;       // cn_fetchSize
    ~ConnSettings();
};
ConnSettings MakeConnSettings(const ConnKeywordTable &table);

// The completed connection string: the short form without DRIVER, the long form with it.
// Values are written so that the string parses back to them (AppendConnectValue).
std::string CompletedConnectString(const ConnKeywordTable &table, const ConnSettings &settings);

// Copies the completed string into an output buffer of size bytes: the full length goes to
// *length (when given), a cut copy is terminated. Returns 0, or 19 (data truncated) when cut.
int32_t CopyCompletedString(const std::string &text, char *buffer, int32_t size, int16_t *length);

// The trace lines of a connect, each handed to emit: the input's first keyword only (never a
// value), every row with its log flag set, and the settings. No password appears.
void TraceConnectLines(const ConnKeywordTable &table, const ConnSettings &settings, const char *input,
                       void (*emit)(void *context, const char *line), void *context);

// SQLDriverConnect's input as a text: null or a length of 0 gives an empty text, SQL_NTS (-3)
// reads up to the terminator, any other length that many bytes (up to a NUL inside them).
// False for another negative length (code 25, S1090).
bool ConnectInputCopy(const char *text, int32_t length, std::string *out);
// SQLConnect's texts, each with its length: as ConnectInputCopy.
inline bool ConnectArgumentCopy(const char *text, int32_t length, std::string *out) {
    return ConnectInputCopy(text, length, out);
}
// SQLConnect's trace line, the password masked: "DSN=%s;UID=%s;PWD=***".
std::string ConnectTraceLine(const std::string &dsn, const std::string &uid);

// The whole preparation of a connect, after the busy and length checks: parse (or fill from
// the SQLConnect arguments), the prompt or NLB, the options block and the settings.
using LoginPromptFn = int (*)(void *window, const char *description, const char *input, char **completed,
                              int width_mark);
using LoginFreeFn = void (*)(char *completed);
struct ConnectRequest {
    const char *input = nullptr;  // connection string (SQLDriverConnect), NUL-terminated, or null
    bool from_arguments = false;  // SQLConnect: the three texts below in place of input
    std::string dsn, uid, pwd;
    void *window = nullptr;
    int completion_mode = kDriverNoPrompt;
    int width_mark = 'A';
    LoginPromptFn prompt = nullptr;  // ZelLOGIN; null: a needed prompt counts as cancelled
    LoginFreeFn prompt_free = nullptr;
    ~ConnectRequest();  // wipes pwd
};
enum class ConnectPrepareResult { kReady, kCancelled };
struct ConnectPlan {
    ConnSettings settings;
    std::string completed;  // the completed connection string (holds the password)
    ~ConnectPlan();
};
// kCancelled: the prompt was cancelled or failed; nothing was changed (the options block
// neither). kReady: the options block is written and plan holds the rest. trace receives the
// connect's trace lines; pass it only while the trace is on (null: nothing is formatted).
ConnectPrepareResult PrepareConnect(const ConnectRequest &request, ConnectPlan *plan,
                                    void (*trace)(void *context, const char *line), void *trace_context);

}  // namespace ifx::odbc
