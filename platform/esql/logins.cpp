// Password hashes of a server's users and the check of a login against them.
//
// Hashes are the system's own crypt(3) hashes (yescrypt, as in /etc/shadow), slow on purpose.
// So that connection pools and test suites do not pay for one at every connect, a login that
// passed once is remembered as a keyed digest (HMAC-SHA-256) of its password under a random key
// that exists only in this process's memory: later logins with the same password are checked
// against that, and a copy of the process's memory without the key gives no password away.
#include <crypt.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <sys/random.h>

#include <array>
#include <cstring>

#include "engine.h"

namespace ifx::esql {

namespace {

using Digest = std::array<uint8_t, SHA256_DIGEST_SIZE>;

struct Verified {
    std::mutex mu;
    uint8_t key[32];
    bool keyed = false;
    std::map<std::string, Digest> by_hash;  // a stored hash -> the digest of the password that matched it
};
Verified &verified() {
    static Verified *v = new Verified;  // process-wide, never destroyed
    return *v;
}

// The digest of a password that matched a stored hash; false when no key could be drawn.
bool digest(Verified &v, const std::string &hash, const std::string &password, Digest &out) {
    std::lock_guard<std::mutex> g(v.mu);
    if (!v.keyed)
        v.keyed = getrandom(v.key, sizeof v.key, 0) == static_cast<ssize_t>(sizeof v.key);
    if (!v.keyed)
        return false;
    hmac_sha256_ctx ctx;
    hmac_sha256_set_key(&ctx, sizeof v.key, v.key);
    hmac_sha256_update(&ctx, hash.size() + 1, reinterpret_cast<const uint8_t *>(hash.c_str()));
    hmac_sha256_update(&ctx, password.size(), reinterpret_cast<const uint8_t *>(password.data()));
    hmac_sha256_digest(&ctx, SHA256_DIGEST_SIZE, out.data());
    return true;
}

bool equal_in_constant_time(const void *a, const void *b, size_t n) { return memeql_sec(a, b, n) != 0; }

// crypt(3) of a password with a setting (a new salt, or a stored hash); "" on failure.
std::string crypt_text(const std::string &password, const char *setting) {
    auto data = std::make_unique<crypt_data>();  // about 32 KB: not for the stack
    const char *out = crypt_r(password.c_str(), setting, data.get());
    std::string r = out && out[0] != '*' ? out : "";
    std::memset(data.get(), 0, sizeof *data);  // it held the password
    return r;
}

} // namespace

bool make_user(const std::string &name, const std::string &password, ServerUser &out) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting))
        return false;
    out.name = name;
    out.hash = crypt_text(password, setting);
    return !out.hash.empty();
}

bool check_password(const ServerUser &u, const std::string &password) {
    Verified &v = verified();
    Digest d;
    bool keyed = digest(v, u.hash, password, d);
    if (keyed) {
        std::lock_guard<std::mutex> g(v.mu);
        auto it = v.by_hash.find(u.hash);
        if (it != v.by_hash.end() && equal_in_constant_time(it->second.data(), d.data(), d.size()))
            return true;
    }
    std::string h = crypt_text(password, u.hash.c_str());
    if (h.empty() || h.size() != u.hash.size() || !equal_in_constant_time(h.data(), u.hash.data(), h.size()))
        return false;
    if (keyed) {
        std::lock_guard<std::mutex> g(v.mu);
        v.by_hash[u.hash] = d;
    }
    return true;
}

} // namespace ifx::esql
