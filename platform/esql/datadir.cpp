// The data directory: servers (sub-directories with a settings file) and their databases.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "engine.h"
#include "spl.h"

namespace ifx::esql {

bool fold_name(std::string_view in, std::string &out) {
    out.clear();
    if (in.empty() || in.size() > 128)
        return false;
    if (!(std::isalpha(static_cast<unsigned char>(in[0])) || in[0] == '_'))
        return false;
    for (char c : in) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '_' || c == '$') || u >= 0x80)
            return false;
        out += static_cast<char>(std::tolower(u));
    }
    return true;
}

std::string data_dir() {
    if (const char *d = secure_getenv("IFX_EMBED_DATA"); d && *d)
        return d;
    if (const char *x = secure_getenv("XDG_DATA_HOME"); x && *x)
        return std::string(x) + "/ifxembed";
    if (const char *h = secure_getenv("HOME"); h && *h)
        return std::string(h) + "/.local/share/ifxembed";
    return "";
}

// The data directory with the links in its own path resolved (a home folder reached through a
// link is common), so that the files made inside it are opened without following any link.
static std::string resolved_data_dir() {
    std::string d = data_dir();
    if (d.empty())
        return d;
    char *real = realpath(d.c_str(), nullptr);
    if (!real)
        return d;
    std::string r = real;
    std::free(real);
    return r;
}

std::string server_dir(const std::string &server) {
    std::string d = resolved_data_dir();
    return d.empty() ? d : d + "/" + server;
}

std::string db_path(const std::string &server, const std::string &db) {
    std::string d = server_dir(server);
    return d.empty() ? d : d + "/" + db + ".ifxdb";
}

int32_t read_server(const std::string &server, ServerConf &conf) {
    conf = ServerConf{};
    std::string dir = server_dir(server);
    struct stat sb;
    // a server is a folder of the data directory itself, never a link to one elsewhere
    if (dir.empty() || lstat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode))
        return -908;
    std::string text;
    int fd = open((dir + "/server.conf").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<size_t>(n));
        close(fd);
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if (key == "online") {
            std::string v;
            ls >> v;
            conf.online = v != "no";
        } else if (key == "user") {
            ServerUser u;
            ls >> u.name >> u.hash;
            if (!u.name.empty() && !u.hash.empty())
                conf.users.push_back(u);
        }
    }
    return 0;
}

int32_t write_server(const std::string &server, const ServerConf &conf) {
    std::string dir = server_dir(server);
    if (dir.empty())
        return -908;
    std::string tmp = dir + "/server.conf.tmp", fin = dir + "/server.conf";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -908;
    std::string text = std::string("online ") + (conf.online ? "yes" : "no") + "\n";
    for (const auto &u : conf.users)
        text += "user " + u.name + " " + u.hash + "\n";
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), fin.c_str()) != 0) {
        unlink(tmp.c_str());
        return -908;
    }
    return 0;
}

std::string local_user() {
    struct passwd pw, *res = nullptr;
    char buf[1024];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &res) == 0 && res)
        return res->pw_name;
    return "informix";
}

int32_t open_handle(const std::string &path, sqlite3 **out) {
    *out = nullptr;
    sqlite3 *h = nullptr;
    // each handle is used under its connection's (or XA branch's) own lock, so SQLite need
    // not lock every call
    if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                        fault_vfs()) != SQLITE_OK) {
        // a missing file is a missing database; other failures say what stopped them
        int32_t isam = storage_isam(h);
        sqlite3_close(h);
        return isam == 0 || isam == -ENOENT ? -111 : isam;
    }
    sqlite3_exec(h, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA recursive_triggers=OFF; "
                 "PRAGMA case_sensitive_like=ON;", nullptr,
                 nullptr, nullptr);
    sqlite3_busy_timeout(h, 0);
    sqlite3_extended_result_codes(h, 1);
    spl_register(h);
    install_functions(h);
    ensure_catalog_indexes(h);
    *out = h;
    return 0;
}

namespace {
// Identities (device, inode) of the database files found damaged; a file made anew under the
// same name is another file.
struct Damaged {
    std::mutex mu;
    std::set<std::pair<dev_t, ino_t>> files;
    std::atomic<bool> any{false};
};
Damaged &damaged() {
    static Damaged *d = new Damaged;  // process-wide, never destroyed
    return *d;
}
bool file_id(const char *path, std::pair<dev_t, ino_t> &id) {
    struct stat sb;
    if (!path || !*path || stat(path, &sb) != 0)
        return false;
    id = {sb.st_dev, sb.st_ino};
    return true;
}
} // namespace

void mark_damaged(sqlite3 *h) {
    std::pair<dev_t, ino_t> id;
    if (!h || !file_id(sqlite3_db_filename(h, "main"), id))
        return;
    auto &d = damaged();
    std::lock_guard<std::mutex> g(d.mu);
    d.files.insert(id);
    d.any = true;
}

bool is_damaged(sqlite3 *h) {
    auto &d = damaged();
    std::pair<dev_t, ino_t> id;
    if (!d.any.load() || !h || !file_id(sqlite3_db_filename(h, "main"), id))
        return false;
    std::lock_guard<std::mutex> g(d.mu);
    return d.files.count(id) != 0;
}

void forget_damaged(const std::string &path) {
    auto &d = damaged();
    std::pair<dev_t, ino_t> id;
    if (!d.any.load() || !file_id(path.c_str(), id))
        return;
    std::lock_guard<std::mutex> g(d.mu);
    d.files.erase(id);
}

int read_db_kind(sqlite3 *h) {
    sqlite3_stmt *st = nullptr;
    int kind = -1;
    if (sqlite3_prepare_v2(h, "SELECT value FROM _ifx_meta WHERE key='kind'", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        kind = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return kind;
}

int32_t create_database(const std::string &server, const std::string &db, int kind, const std::string &owner) {
    ServerConf conf;
    if (int32_t rc = read_server(server, conf))
        return rc;
    std::string path = db_path(server, db);
    struct stat sb;
    if (lstat(path.c_str(), &sb) == 0)
        return -330;
    sqlite3 *h = nullptr;
    if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, fault_vfs()) !=
        SQLITE_OK) {
        sqlite3_close(h);
        unlink(path.c_str());
        return -330;
    }
    forget_damaged(path);  // a new file, even where the system hands out a damaged one's identity again
    sqlite3_exec(h, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    int32_t rc = build_catalog(h, kind, owner);
    sqlite3_close(h);
    if (rc) {
        unlink(path.c_str());
        unlink((path + "-wal").c_str());
        unlink((path + "-shm").c_str());
    }
    return rc;
}

DbUse &DbUse::operator=(DbUse &&o) noexcept {
    if (this != &o) {
        if (fd >= 0)
            close(fd);
        fd = o.fd;
        o.fd = -1;
    }
    return *this;
}

DbUse::~DbUse() {
    if (fd >= 0)
        close(fd);
}

namespace {

std::string use_file(const std::string &db_file) { return db_file + "-use"; }

// The use file of a database, open for locking; -1 when it cannot be opened.
int open_use(const std::string &db_file) {
    return open(use_file(db_file).c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
}

int lock(int fd, int how) {
    int rc;
    while ((rc = flock(fd, how)) != 0 && errno == EINTR) {
    }
    return rc;
}

bool same_file(int fd, const std::string &path) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the use files of the database files at paths exclusively, or none: -425 when a session
// has one of them open.
int32_t hold_exclusively(const std::vector<std::string> &paths, std::vector<DbUse> &held) {
    for (const auto &p : paths) {
        DbUse u;
        u.fd = open_use(p);
        if (u.fd < 0 || lock(u.fd, LOCK_EX | LOCK_NB) != 0) {
            held.clear();
            return -425;
        }
        held.push_back(std::move(u));
    }
    return 0;
}

// Removes a database's files; the caller holds its use file exclusively.
void remove_database_files(int dirfd, const std::string &name) {
    for (const char *suffix : {"", "-wal", "-shm", "-use"})
        unlinkat(dirfd, (name + suffix).c_str(), 0);
}

} // namespace

DbUse hold_database(const std::string &path) {
    DbUse u;
    // a drop may remove the files between the open and the lock: then look again
    for (int tries = 0; tries < 100; ++tries) {
        struct stat sb;
        if (lstat(path.c_str(), &sb) != 0)
            return u;
        int fd = open_use(path);
        if (fd < 0)
            return u;
        if (lock(fd, LOCK_SH) == 0 && same_file(fd, use_file(path))) {
            u.fd = fd;
            return u;
        }
        close(fd);
    }
    return u;
}

int32_t drop_database(const std::string &server, const std::string &db) {
    ServerConf conf;
    if (int32_t rc = read_server(server, conf))
        return rc;
    std::string path = db_path(server, db);
    struct stat sb;
    if (lstat(path.c_str(), &sb) != 0)
        return -329;
    std::vector<DbUse> held;
    if (int32_t rc = hold_exclusively({path}, held))
        return rc;
    forget_damaged(path);
    std::string dir = server_dir(server);
    int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirfd < 0)
        return -329;
    remove_database_files(dirfd, db + ".ifxdb");
    close(dirfd);
    return 0;
}

} // namespace ifx::esql

using namespace ifx::esql;

// An existing server named by a caller of the control API, and its settings.
static int32_t load_server(const char *server, std::string &s, ServerConf &conf) {
    if (!server || !fold_name(server, s))
        return -354;
    return read_server(s, conf);
}

// A server and database named by a caller of the control API, folded.
static bool fold_names(const char *server, const char *database, std::string &s, std::string &d) {
    return server && database && fold_name(server, s) && fold_name(database, d);
}

extern "C" {

ESQL_API int32_t esqlctl_data_dir(char *buf, int32_t size) {
    std::string d = data_dir();
    if (buf && size > 0) {
        size_t k = d.size() < static_cast<size_t>(size - 1) ? d.size() : static_cast<size_t>(size - 1);
        std::memcpy(buf, d.data(), k);
        buf[k] = 0;
    }
    return static_cast<int32_t>(d.size());
}

ESQL_API int32_t esqlctl_create_server(const char *server, int32_t online) {
    std::string s;
    if (!server || !fold_name(server, s))
        return -354;
    std::string root = data_dir();
    if (root.empty())
        return -908;
    // the data directory itself may need making (mkdir -p of its path)
    for (size_t p = 1; p <= root.size(); ++p)
        if (p == root.size() || root[p] == '/')
            mkdir(root.substr(0, p).c_str(), 0700);
    if (mkdir(server_dir(s).c_str(), 0700) != 0 && errno != EEXIST)
        return -908;
    ServerConf conf;
    if (int32_t rc = read_server(s, conf))  // the name is taken by something that is not a server folder
        return rc;
    conf.online = online != 0;
    return write_server(s, conf);
}

ESQL_API int32_t esqlctl_drop_server(const char *server) {
    std::string s;
    ServerConf conf;
    if (int32_t rc = load_server(server, s, conf))  // refuses a server folder that is a link
        return rc;
    std::string dir = server_dir(s);
    int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirfd < 0)
        return -908;
    DIR *d = fdopendir(dup(dirfd));
    if (!d) {
        close(dirfd);
        return -908;
    }
    // only our own files, and only the entries themselves: a link is removed, never followed
    std::vector<std::string> databases, others;
    auto ends = [](const std::string &n, std::string_view suf) {
        return n.size() > suf.size() && n.compare(n.size() - suf.size(), suf.size(), suf) == 0;
    };
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (ends(n, ".ifxdb"))
            databases.push_back(n);
        else if (ends(n, ".ifxdb-wal") || ends(n, ".ifxdb-shm") || ends(n, ".ifxdb-use") || n == "server.conf" ||
                 n == "server.conf.tmp")
            others.push_back(n);
    }
    closedir(d);
    std::vector<std::string> paths;
    for (const auto &n : databases)
        paths.push_back(dir + "/" + n);
    std::vector<DbUse> held;
    if (int32_t rc = hold_exclusively(paths, held)) {
        close(dirfd);
        return rc;
    }
    for (const auto &p : paths)
        forget_damaged(p);
    for (const auto &n : databases)
        remove_database_files(dirfd, n);
    for (const auto &n : others)
        unlinkat(dirfd, n.c_str(), 0);
    close(dirfd);
    return rmdir(dir.c_str()) == 0 ? 0 : -908;
}

ESQL_API int32_t esqlctl_set_online(const char *server, int32_t online) {
    std::string s;
    ServerConf conf;
    if (int32_t rc = load_server(server, s, conf))
        return rc;
    conf.online = online != 0;
    return write_server(s, conf);
}

ESQL_API int32_t esqlctl_set_user(const char *server, const char *user, const char *password) {
    if (!user || !*user)
        return -354;
    if (password && std::strlen(password) > ESQL_LOGIN_FIELD - 1)
        return -951;  // the login block could never carry it
    for (const char *p = user; *p; ++p)
        if (std::isspace(static_cast<unsigned char>(*p)))
            return -354;
    std::string s;
    ServerConf conf;
    if (int32_t rc = load_server(server, s, conf))
        return rc;
    std::vector<ServerUser> keep;
    for (auto &u : conf.users)
        if (u.name != user)
            keep.push_back(u);
    if (password) {
        ServerUser u;
        if (!make_user(user, password, u))
            return -908;
        keep.push_back(u);
    }
    conf.users = keep;
    return write_server(s, conf);
}

ESQL_API int32_t esqlctl_create_database(const char *server, const char *database, int32_t kind) {
    std::string s, d;
    if (!fold_names(server, database, s, d))
        return -354;
    if (kind < ESQLCTL_DB_NOLOG || kind > ESQLCTL_DB_ANSI)
        return -330;
    return create_database(s, d, kind, local_user());
}

ESQL_API int32_t esqlctl_drop_database(const char *server, const char *database) {
    std::string s, d;
    if (!fold_names(server, database, s, d))
        return -354;
    return drop_database(s, d);
}

ESQL_API int32_t esqlctl_database_exists(const char *server, const char *database) {
    std::string s, d;
    if (!fold_names(server, database, s, d))
        return -354;
    struct stat sb;
    return stat(db_path(s, d).c_str(), &sb) == 0 ? 1 : 0;
}

} // extern "C"
