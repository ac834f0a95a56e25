// Connection strings and data-source settings.
#include "odbc/conn/connection_string.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "odbc/conn/installer_loader.h"
#include "util/textconv.h"

namespace ifx::odbc {

// Turns a connection string, or SQLConnect's three arguments, into the options block, the settings
// and the completed string of a connect. PrepareConnect drives the work: the text is parsed into a
// keyword table, rows not supplied are filled from odbc.ini or a file data source, LastUser or the
// login prompt may settle the user, and the rows are then written out. The definitions below are
// indexed by ConnKey, so their order must match that enum. The options block and the installer's
// configuration mode are shared by the whole process, so callers hold the connect lock throughout.
const ConnKeywordDef kConnKeywordDefs[kConnKeyCount] = {
    {"DSN", nullptr, 1, 0},
    {"UID", "LastUser", 1, 129},
    {"READONLY", "ReadOnly", 1, 5},
    {"PWD", "PWD", 0, 129},
    {"FBS", "FetchBufferSize", 1, 5},
    {"NLB", "NoLoginBox", 1, 5},
    {"MAXROWS", "MaxRows", 1, 5},
    {"NOAC", "NoAutoCommit", 1, 6},
    {"DATABASE", "Database", 1, 81},
    {"HOST", "Host", 1, 41},
    {"PROTO", "Protocol", 1, 21},
    {"SERVICE", "Service", 1, 21},
    {"JET", "JET", 1, 6},
    {"INFSERVER", "InfServer", 1, 41},
    {"NRSSL", "NoRowsetSizeLimit", 1, 6},
    {"DRIVER", nullptr, 1, 81},
    {"FDSN", "File DSN", 0, 5},
    {"INITSQL", "InitialSQL", 1, 81},
    {"MULTISESS", "MultiSess", 1, 6},
    {"SPACEPADCHAR", "SpacePadChar", 1, 6},
    {"DYN_CURS_SENSITIVITY", "DynCursSensitivity", 1, 10},
    {"FORCEONLINEDB", "ForceOnlineDB", 1, 6},
    {"DLF", "DeferLongFetch", 1, 5},
    {"CLIENTLOC", "ClientLocale", 1, 21},
    {"FORCEDORMANT", "ForceDormant", 1, 6},
    {"FILEDSN", nullptr, 1, 256},
    {"SQLDBMSNAME", "SqlDbmsName", 1, 41},
    {"IV", "IncludeViews", 1, 5},
    {"IA", "IncludeAll", 1, 5},
};

namespace {

constexpr const char kOdbcIni[] = "odbc.ini";
constexpr int kProfileChars = 256;  // up to 255 characters and a terminator

// Wipes before clearing, because size() is 0 afterwards. explicit_bzero is used since a compiler
// may drop a plain memset on memory that is not read again.
void WipeString(std::string &s) {
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

// Other spellings, such as "1" or "ON", count as false, and so does a null.
bool IsFlagText(const char *v) { return v && (strcasecmp(v, "TRUE") == 0 || strcasecmp(v, "YES") == 0); }

bool NonEmpty(const char *v) { return v && *v; }

const char *OrEmpty(const char *v) { return v ? v : ""; }
const char *OrNull(const char *v) { return v ? v : "<null>"; }

// Keeps at most limit bytes, never splitting a UTF-8 sequence (narrow text of the ANSI build
// is single-byte, where every cut is whole).
void CutBytes(std::string &s, size_t limit, bool utf8) {
    if (s.size() <= limit) return;
    // With limit 2, the bytes 61 C3 A9 have the continuation byte A9 at the cut, so it moves back
    // to 1 and only the first character stays. s[cut] is in range because longer text alone gets
    // here.
    size_t cut = limit;
    if (utf8) {
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    }
    s.resize(cut);
}

// The 'W' mark has an effect only in a build with IFX_WIDE set; elsewhere cuts are made at plain
// bytes.
bool UseWide(int width_mark) {
#if IFX_WIDE
    return width_mark == 'W';
#else
    (void)width_mark;
    return false;
#endif
}

// Settings are read through the narrow installer functions in both builds: odbc.ini files are
// UTF-8 here, and unixODBC's wide profile functions widen each byte on its own, which would
// corrupt every non-ASCII setting. A wide connection only changes where a default is cut.

// One odbc.ini value (empty when missing).
std::string ProfileString(const char *section, const char *name) {
    // One byte larger than the size passed on, so the terminator stored at buf[kProfileChars] is
    // within the array.
    char buf[kProfileChars + 1] = {};
    SQLGetPrivateProfileString(section, name, "", buf, kProfileChars, kOdbcIni);
    buf[kProfileChars] = '\0';
    std::string out = buf;
    // The buffer may have held the PWD value, so it is wiped once the copy is made.
    explicit_bzero(buf, sizeof buf);
    return out;
}

// One value of a file data source's "ODBC" section; false when missing.
bool FileDsnString(const char *file, const char *keyword, std::string *out) {
    char buf[kProfileChars + 1] = {};
    WORD len = 0;
    BOOL ok = SQLReadFileDSN(file, "ODBC", keyword, buf, kProfileChars, &len);
    buf[kProfileChars] = '\0';
    // On failure *out is left as it was, which is why FillDefaults clears its value itself.
    if (ok) *out = buf;
    explicit_bzero(buf, sizeof buf);
    return ok;
}

// Empty text becomes null, so readers of a slot see one form of "not given".
char *DupOrNull(const char *v) {
    if (!v || !*v) return nullptr;
    return strdup(v);
}

// The old text is freed first, so v must not point into the slot being replaced. The slot owns the
// new copy.
void ReplaceText(char **slot, const char *v) {
    free(*slot);
    *slot = DupOrNull(v);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The table.

void ConnKeywordTable::Clear() {
    for (ConnKeyword &r : rows_) {
        WipeString(r.value);
        r.has_value = false;
        r.supplied = false;
    }
}

// The pointer leads into the row's own string and is invalid after a Set or Clear of that row. A
// row that holds empty text gives "", not null.
const char *ConnKeywordTable::Value(ConnKey k) const {
    const ConnKeyword &r = rows_[static_cast<int>(k)];
    return r.has_value ? r.value.c_str() : nullptr;
}

bool ConnKeywordTable::Flag(ConnKey k) const { return IsFlagText(Value(k)); }

// Takes its own copy of the value, so wiping the old text cannot damage it, even when the value
// was read from this same row.
void ConnKeywordTable::Set(ConnKey k, std::string value, bool supplied) {
    ConnKeyword &r = rows_[static_cast<int>(k)];
    WipeString(r.value);
    r.value = std::move(value);
    r.has_value = true;
    r.supplied = supplied;
}

int FindConnKeyword(const char *keyword, size_t length) {
    for (int i = 0; i < kConnKeyCount; ++i) {
        const char *k = kConnKeywordDefs[i].keyword;
        // The length is compared first because the keyword is a slice of a longer text without a
        // terminator. It also keeps "UI" from matching UID. Blanks are not trimmed, so " UID"
        // finds no row.
        if (strlen(k) == length && strncasecmp(k, keyword, length) == 0) return i;
    }
    return -1;
}

void FillDefaults(ConnKeywordTable &table, int width_mark) {
    // Copies: the rows change while the defaults are read.
    const std::string dsn = OrEmpty(table.Value(ConnKey::kDsn));
    const std::string file_dsn = OrEmpty(table.Value(ConnKey::kFileDsn));
    const bool utf8 = UseWide(width_mark);
    for (int i = 0; i < kConnKeyCount; ++i) {
        const ConnKeywordDef &def = kConnKeywordDefs[i];
        ConnKey k = static_cast<ConnKey>(i);
        // A row supplied as empty still counts as supplied: "DATABASE=;" keeps the odbc.ini
        // database out. DSN, DRIVER and FILEDSN have no ini name and so get no default.
        if (table[k].supplied || !def.ini_name) continue;
        std::string value;
        // A DSN takes precedence over a file data source. The file is searched by connection
        // keyword, such as UID, while odbc.ini is searched by the ini name, such as LastUser.
        if (!file_dsn.empty() && dsn.empty()) {
            // A file data source's value is taken whole.
            if (!FileDsnString(file_dsn.c_str(), def.keyword, &value)) value.clear();
        } else {
            value = ProfileString(dsn.empty() ? "Default" : dsn.c_str(), def.ini_name);
            // The maximum counts a terminator, so UID with 129 keeps at most 128 bytes.
            CutBytes(value, static_cast<size_t>(def.max - 1), utf8);
        }
        // The row gets a value even when nothing was found, so Value then returns "" instead of
        // null.
        table.Set(k, std::move(value), false);
    }
}

// For "{a;b}}c}" with open at 0, the value is "a;b}c" and the result is 8, just past the last
// brace.
size_t ReadBracedValue(std::string_view s, size_t open, std::string *value) {
    value->clear();
    for (size_t i = open + 1; i < s.size(); ++i) {
        if (s[i] != '}') {
            *value += s[i];
        } else if (i + 1 < s.size() && s[i + 1] == '}') {
            *value += '}';
            // Steps over the second brace of the pair, which would otherwise be taken as the
            // closing one.
            ++i;
        } else {
            return i + 1;
        }
    }
    return s.size();
}

void ParseConnectString(ConnKeywordTable &table, const char *text, int width_mark) {
    // Needed for the second parse after a prompt, so that no row of the first text survives.
    table.Clear();
    if (!text) return;
    std::string_view s(text);
    size_t pos = 0;
    while (pos < s.size()) {
        // Whichever separator comes first decides: in "abc;UID=x" the ';' is found first, so "abc"
        // is skipped and parsing resumes at UID.
        size_t eq = s.find_first_of("=;", pos);
        if (eq == std::string_view::npos || s[eq] == ';') {  // an entry without '='
            pos = eq == std::string_view::npos ? s.size() : eq + 1;
            continue;
        }
        const int row = FindConnKeyword(s.data() + pos, eq - pos);
        const size_t start = eq + 1;
        std::string value;
        size_t end;
        if (start < s.size() && s[start] == '{') {
            // A braced value holds any ';'; what follows its closing brace up to the next ';'
            // is no part of it, and an unclosed one runs to the end of the text.
            end = s.find(';', ReadBracedValue(s, start, &value));
            if (end == std::string_view::npos) end = s.size();
            // DRIVER is named by its text as it came: the completed string gives it back so.
            if (row == static_cast<int>(ConnKey::kDriver)) value.assign(s.substr(start, end - start));
        } else {
            // Only ';' ends a plain value, so "PWD=a=b" gives "a=b".
            end = s.find(';', start);
            if (end == std::string_view::npos) end = s.size();
            value.assign(s.substr(start, end - start));
        }
        // An unknown keyword's value is wiped as well, since a password may stand behind a
        // misspelt keyword.
        if (row >= 0) table.Set(static_cast<ConnKey>(row), std::move(value), true);
        else WipeString(value);
        // For the last entry this goes one past the end of the text, which ends the loop.
        pos = end + 1;
    }
    // Must come last: the supplied marks decide which rows take a default, and the DSN and FILEDSN
    // rows decide where it is read.
    FillDefaults(table, width_mark);
}

void FillConnectArguments(ConnKeywordTable &table, const std::string &dsn, const std::string &uid,
                          const std::string &pwd, int width_mark) {
    table.Clear();
    // All three rows are marked as supplied even when empty, so FillDefaults does not replace an
    // empty user or password.
    table.Set(ConnKey::kDsn, dsn, true);
    table.Set(ConnKey::kUid, uid, true);
    table.Set(ConnKey::kPwd, pwd, true);
    FillDefaults(table, width_mark);
}

std::string DsnDriverDescription(const ConnKeywordTable &table) {
    const char *dsn = table.Value(ConnKey::kDsn);
    if (!NonEmpty(dsn)) return std::string();
    uint16_t saved = ODBC_BOTH_DSN;
    // If the current mode cannot be read, the restore below still has a valid mode to set.
    if (!InstallerGetConfigMode(&saved)) saved = ODBC_BOTH_DSN;
    std::string out;
    for (uint16_t mode : {static_cast<uint16_t>(ODBC_USER_DSN), static_cast<uint16_t>(ODBC_SYSTEM_DSN)}) {
        // Leaves the loop instead of returning, so the restore of the mode below still runs.
        if (!InstallerSetConfigMode(mode)) break;
        char buf[255] = {};
        SQLGetPrivateProfileString("ODBC Data Sources", dsn, "", buf, sizeof buf, kOdbcIni);
        buf[sizeof buf - 1] = '\0';
        out = buf;
        // A user entry hides a system entry of the same name.
        if (!out.empty()) break;
    }
    // Other profile reads in the process depend on this mode, so every path after the switch must
    // pass here.
    InstallerSetConfigMode(saved);
    return out;
}

std::string PromptDescription(const ConnKeywordTable &table) {
    const char *driver = table.Value(ConnKey::kDriver);
    if (!table[ConnKey::kDriver].supplied || !driver) return DsnDriverDescription(table);
    std::string d = driver;
    // "{My Driver}" gives "My Driver". Text without an opening brace is returned unchanged.
    size_t open = d.find('{');
    if (open == std::string::npos) return d;
    std::string inside;
    ReadBracedValue(d, open, &inside);
    return inside;
}

bool PromptNeeded(const ConnKeywordTable &table, int completion_mode) {
    if (completion_mode == kDriverPrompt) return true;
    // No-prompt and unknown modes never ask, even when the user or password is missing.
    if (completion_mode != kDriverComplete && completion_mode != kDriverCompleteRequired) return false;
    // A value that starts with a blank counts as missing. Values from the defaults do count, so a
    // data source that stores both user and password needs no prompt.
    auto missing = [](const char *v) { return !v || !*v || *v == ' '; };
    return missing(table.Value(ConnKey::kUid)) || missing(table.Value(ConnKey::kPwd));
}

void ApplyNoLoginBox(ConnKeywordTable &table, int width_mark) {
    const char *user = table.Value(ConnKey::kUid);
    // A user that came only from the defaults does not end the call here; it is read again below
    // and then marked as supplied.
    if (table[ConnKey::kUid].supplied && NonEmpty(user)) return;
    std::string section = OrEmpty(table.Value(ConnKey::kDsn));
    // Without a data source name a file data source has no odbc.ini section to read.
    if (section.empty()) {
        if (NonEmpty(table.Value(ConnKey::kFileDsn))) return;
        section = "Default";
    }
    std::string last = ProfileString(section.c_str(), "LastUser");
    // 128 is the UID row's maximum of 129 less the terminator, the same cut FillDefaults makes.
    CutBytes(last, 128, UseWide(width_mark));
    table.Set(ConnKey::kUid, std::move(last), true);
}

int32_t ParseDynCursSensitivity(const char *text) {
    if (!text) return 0;
    switch (text[0]) {
    case 'D': case 'd': return 2;
    case 'H': case 'h': return 1;
    default: return 0;
    }
}

// Each name parses back to its number through ParseDynCursSensitivity, so the setting survives a
// round trip through the completed string.
const char *DynCursSensitivityName(int32_t value) {
    switch (value) {
    case 1: return "HIGH";
    case 2: return "DISABLED";
    default: return "LOW";
    }
}

int64_t ParseLeadingInteger(const char *text) {
    if (!text) return 0;
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    // Takes one sign at most: "+-5" stops at the second sign and gives 0.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t v = 0;
    constexpr int64_t kLimit = INT64_MAX / 10;
    for (; *p >= '0' && *p <= '9'; ++p) {
        int d = *p - '0';
        // INT64_MAX ends in 7, so at v == kLimit a digit up to 7 still fits. Testing before the
        // multiplication avoids signed overflow, which is undefined.
        if (v > kLimit || (v == kLimit && d > 7)) {
            v = INT64_MAX;
            while (*p >= '0' && *p <= '9') ++p;
            break;
        }
        v = v * 10 + d;
    }
    // v is at most INT64_MAX, so the negation cannot overflow.
    return negative ? -v : v;
}

int32_t FetchSizeOf(const char *text) {
    int64_t v = ParseLeadingInteger(text);
    if (v <= 0) return 60;
    // "5000000000" gives 2147483647 instead of wrapping in the narrowing cast.
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

int32_t MaxRowsOf(const char *text) {
    int64_t v = ParseLeadingInteger(text);
    // Unlike FetchSizeOf, 0 is a meaningful result here, so no other default takes its place.
    if (v <= 0) return 0;
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// ---------------------------------------------------------------------------------------
// The ConnectOptions block.

void ApplyConnectOptions(const ConnKeywordTable &table) {
    // A reference to the shared block, so each assignment below takes effect at once for the whole
    // process.
    ConnectOptions &o = ConnectOptionsBlock();
    o.jetMode = table.Flag(ConnKey::kJet);
    o.noAutocommit = table.Flag(ConnKey::kNoac);
    o.noRowsetSizeLimit = table.Flag(ConnKey::kNrssl);
    o.forceOnlineDb = table.Flag(ConnKey::kForceOnlineDb);
    o.forceDormant = table.Flag(ConnKey::kForceDormant);
    o.spacePadChar = table.Flag(ConnKey::kSpacePadChar);
    o.maxRows = MaxRowsOf(table.Value(ConnKey::kMaxRows));
    o.dynCursSensitivity = ParseDynCursSensitivity(table.Value(ConnKey::kDynCursSensitivity));
    o.multipleSessions = 0;
    // The block needs its own copies, because PrepareConnect wipes the table when it is done.
    ReplaceText(&o.initialSqlFile, table.Value(ConnKey::kInitSql));
    ReplaceText(&o.dbmsName, table.Value(ConnKey::kSqlDbmsName));
    ReplaceText(&o.clientLocale, table.Value(ConnKey::kClientLoc));
}

// ---------------------------------------------------------------------------------------
// Settings and the completed string.

ConnSettings::~ConnSettings() { WipeString(password); }
// Only the completed string is wiped here; the settings member wipes its password in its own
// destructor.
ConnectPlan::~ConnectPlan() { WipeString(completed); }
ConnectRequest::~ConnectRequest() { WipeString(pwd); }

ConnSettings MakeConnSettings(const ConnKeywordTable &table) {
    ConnSettings s;
    s.user = OrEmpty(table.Value(ConnKey::kUid));
    s.password = OrEmpty(table.Value(ConnKey::kPwd));
    s.database = OrEmpty(table.Value(ConnKey::kDatabase));
    s.host = OrEmpty(table.Value(ConnKey::kHost));
    s.protocol = OrEmpty(table.Value(ConnKey::kProto));
    struct Part {
        const char *prefix;
        ConnKey key;
    };
    // Service "s1" and host "h1" alone give "-V s1 -H h1". Every prefix but the first brings its
    // own leading space, so without a service the text begins with a blank.
    for (const Part &p : {Part{"-V ", ConnKey::kService}, Part{" -S ", ConnKey::kInfServer},
                          Part{" -H ", ConnKey::kHost}, Part{" -P ", ConnKey::kProto}}) {
        const char *v = table.Value(p.key);
        if (NonEmpty(v)) {
            s.informix_options += p.prefix;
            s.informix_options += v;
        }
    }
    // These bits have the same positions as the kConn* bits of ConnRecord::flags, and the two sets
    // must stay equal.
    if (table.Flag(ConnKey::kReadOnly)) s.flags_set |= kConnFlagReadOnly;
    if (table.Flag(ConnKey::kDlf)) s.flags_set |= kConnFlagDeferLongFetch;
    if (table.Flag(ConnKey::kIv)) s.flags_set |= kConnFlagIncludeViews;
    if (table.Flag(ConnKey::kIa)) s.flags_set |= kConnFlagIncludeAll;
    const char *dsn = table.Value(ConnKey::kDsn);
    // A DSN is used as given; with neither DSN nor FILEDSN the name becomes "Default"; with
    // FILEDSN and no DSN row, has_dsn stays false.
    if (NonEmpty(dsn)) {
        s.has_dsn = true;
        s.dsn = dsn;
    } else if (!NonEmpty(table.Value(ConnKey::kFileDsn))) {
        s.has_dsn = true;
        s.dsn = "Default";
    } else if (dsn) {
        s.has_dsn = true;  // an empty DSN beside a file data source stays empty
    }
    s.fetch_size = FetchSizeOf(table.Value(ConnKey::kFbs));
    return s;
}

void AppendConnectValue(std::string &out, std::string_view value) {
    // A '}' alone needs no braces, because the parser gives it a meaning only after a leading '{'.
    if (value.find(';') == std::string_view::npos && (value.empty() || value[0] != '{')) {
        out += value;
        return;
    }
    out += '{';
    for (char c : value) {
        out += c;
        // The value "{x}" is written as "{{x}}}", which ReadBracedValue reads back as "{x}".
        if (c == '}') out += '}';
    }
    out += '}';
}

std::string CompletedConnectString(const ConnKeywordTable &table, const ConnSettings &settings) {
    std::string out;
    auto field = [&](const char *name, std::string_view value) {
        out += name;
        AppendConnectValue(out, value);
    };
    auto row = [&](const char *name, ConnKey k) { field(name, OrEmpty(table.Value(k))); };
    auto flag = [&](const char *name, ConnKey k) {
        out += name;
        out += table.Flag(k) ? "TRUE" : "FALSE";
    };
    const bool long_form = table[ConnKey::kDriver].supplied;
    if (long_form) {
        out += "DRIVER=";
        // Bypasses AppendConnectValue because the parser keeps DRIVER's braces; adding another
        // pair would change the value on the next parse.
        out += OrEmpty(table.Value(ConnKey::kDriver));  // as it came, braces and all
    } else {
        field("DSN=", settings.dsn);
    }
    field(";UID=", settings.user);
    field(";PWD=", settings.password);
    field(";DATABASE=", settings.database);
    field(";HOST=", settings.host);
    flag(";JET=", ConnKey::kJet);
    // Writes the number in effect, not the text given: a missing or invalid FBS appears as 60.
    out += ";FBS=" + std::to_string(static_cast<uint32_t>(settings.fetch_size));
    if (!long_form) return out;
    row(";READONLY=", ConnKey::kReadOnly);
    row(";NLB=", ConnKey::kNlb);
    out += ";MAXROWS=" + std::to_string(MaxRowsOf(table.Value(ConnKey::kMaxRows)));
    flag(";NOAC=", ConnKey::kNoac);
    field(";PROTO=", settings.protocol);
    row(";SERVICE=", ConnKey::kService);
    row(";INFSERVER=", ConnKey::kInfServer);
    flag(";NRSSL=", ConnKey::kNrssl);
    out += ";MULTISESS=FALSE";
    flag(";SPACEPADCHAR=", ConnKey::kSpacePadChar);
    out += ";DYN_CURS_SENSITIVITY=";
    // Going through the number normalises the text, so "d" is written as DISABLED.
    out += DynCursSensitivityName(ParseDynCursSensitivity(table.Value(ConnKey::kDynCursSensitivity)));
    row(";DLF=", ConnKey::kDlf);
    row(";CLIENTLOC=", ConnKey::kClientLoc);
    flag(";FORCEONLINEDB=", ConnKey::kForceOnlineDb);
    flag(";FORCEDORMANT=", ConnKey::kForceDormant);
    row(";SQLDBMSNAME=", ConnKey::kSqlDbmsName);
    row(";IV=", ConnKey::kIv);
    row(";IA=", ConnKey::kIa);
    out += ";Server=Quorvane";
    return out;
}

int32_t CopyCompletedString(const std::string &text, char *buffer, int32_t size, int16_t *length) {
    // Clamped because the length is 16 bits wide: a text of 40000 bytes reports 32767. It is set
    // before the buffer checks, so a caller may pass a null buffer to learn the length.
    if (length) *length = static_cast<int16_t>(text.size() > INT16_MAX ? INT16_MAX : text.size());
    if (!buffer) return 0;
    // There is no room even for a terminator, so the buffer stays untouched.
    if (size <= 0) return 19;
    // Strictly less, to leave room for the terminator: 5 bytes fit a buffer of 6, while a buffer
    // of 5 gets 4 bytes and code 19.
    if (text.size() < static_cast<size_t>(size)) {
        memcpy(buffer, text.c_str(), text.size() + 1);
        return 0;
    }
    memcpy(buffer, text.data(), static_cast<size_t>(size) - 1);
    buffer[size - 1] = '\0';
    return 19;
}

void TraceConnectLines(const ConnKeywordTable &table, const ConnSettings &settings, const char *input,
                       void (*emit)(void *context, const char *line), void *context) {
    if (!emit) return;
    std::string line;
    if (input) {
        std::string_view s(input);
        // "DSN=a;PWD=b" is traced as connStr=[DSN].
        line = "connStr=[" + std::string(s.substr(0, s.find_first_of("=;"))) + "]";
    } else {
        line = "connStr=[<null>]";
    }
    emit(context, line.c_str());
    for (int i = 0; i < kConnKeyCount; ++i) {
        // PWD and FDSN have a log flag of 0 and are passed over.
        if (!kConnKeywordDefs[i].log) continue;
        ConnKey k = static_cast<ConnKey>(i);
        // A row without a value shows "<null>", while an empty one shows "[]".
        line = std::string("  key=[") + kConnKeywordDefs[i].keyword + "] data=[" + OrNull(table.Value(k)) +
               "] supplied=" + (table[k].supplied ? "1" : "0");
        emit(context, line.c_str());
    }
    line = "cn_dbpath=[" + settings.database + "] cn_dbopts=[" + settings.informix_options +
           "] cn_readonly=" + ((settings.flags_set & kConnFlagReadOnly) ? "1" : "0");
    emit(context, line.c_str());
    line = "cn_fetchSize=" + std::to_string(settings.fetch_size) + " cn_dbhost=[" + settings.host +
           "] cn_svtype=[<null>]";
    emit(context, line.c_str());
}

bool ConnectInputCopy(const char *text, int32_t length, std::string *out) {
    out->clear();
    if (length < 0 && length != -3) return false;
    if (!text || length == 0) return true;
    // strnlen reads at most length bytes, so text with an explicit length needs no terminator.
    size_t n = length == -3 ? strlen(text) : strnlen(text, static_cast<size_t>(length));
    out->assign(text, n);
    return true;
}

std::string ConnectTraceLine(const std::string &dsn, const std::string &uid) {
    return "DSN=" + dsn + ";UID=" + uid + ";PWD=***";
}

ConnectPrepareResult PrepareConnect(const ConnectRequest &request, ConnectPlan *plan,
                                    void (*trace)(void *context, const char *line), void *trace_context) {
    ConnKeywordTable table;
    const char *input = request.input ? request.input : "";
    if (request.from_arguments) {
        FillConnectArguments(table, request.dsn, request.uid, request.pwd, request.width_mark);
        // Stands in for the connection string, which this form lacks, in the prompt call and the
        // trace.
        input = "DSN";
    } else {
        ParseConnectString(table, input, request.width_mark);
    }
    // NLB is tested first, so it suppresses the prompt even in kDriverPrompt mode.
    if (table.Flag(ConnKey::kNlb)) {
        ApplyNoLoginBox(table, request.width_mark);
    } else if (PromptNeeded(table, request.completion_mode)) {
        // Looked up only for a prompt: reading the data source list switches the installer's
        // process-wide configuration mode, which other threads' profile reads depend on.
        const std::string description = PromptDescription(table);
        char *completed = nullptr;
        int confirmed = request.prompt ? request.prompt(request.window, description.c_str(), input, &completed,
                                                        request.width_mark)
                                       : 0;
        // Only 1 accepts. This return comes before ApplyConnectOptions, so the shared block keeps
        // its contents, and the prompt's text is released here too.
        if (confirmed != 1) {
            if (request.prompt_free) request.prompt_free(completed);
            return ConnectPrepareResult::kCancelled;
        }
        // The prompt's text replaces the first one entirely: a keyword it leaves out falls back to
        // its default, even if the application supplied it.
        ParseConnectString(table, completed, request.width_mark);
        // Released only after parsing, when the table holds its own copies.
        if (request.prompt_free) request.prompt_free(completed);
    }
    ApplyConnectOptions(table);
    plan->settings = MakeConnSettings(table);
    // Must follow the settings, from which it takes the user, password, data source name and fetch
    // size.
    plan->completed = CompletedConnectString(table, plan->settings);
    if (trace) TraceConnectLines(table, plan->settings, input, trace, trace_context);
    // The plan and the options block hold copies by now, so nothing still refers to the rows.
    table.Clear();
    return ConnectPrepareResult::kReady;
}

}  // namespace ifx::odbc
