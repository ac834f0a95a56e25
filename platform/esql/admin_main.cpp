// ifxesql-admin: manages the embedded server's data directory for scripts.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "esql/esql_control.h"

namespace {

// Turns one command line into one call of the server's control functions and reports the outcome
// as the exit status: 0 for success, 1 for failure, 2 for wrong usage. main chooses the branch by
// command name and exact argument count, so a missing or extra argument falls through to the usage
// text. Except for data-dir, the branches give their return code to report, which prints the
// server's message on standard error.
int usage() {
    std::fputs("usage: ifxesql-admin data-dir\n"
               "       ifxesql-admin create-server SERVER [--not-online]\n"
               "       ifxesql-admin drop-server SERVER\n"
               "       ifxesql-admin set-online SERVER yes|no\n"
               "       ifxesql-admin set-user SERVER USER      (password on the first line of standard input)\n"
               "       ifxesql-admin remove-user SERVER USER\n"
               "       ifxesql-admin create-database SERVER DATABASE [nolog|log|ansi]\n"
               "       ifxesql-admin drop-database SERVER DATABASE\n",
               stderr);
    return 2;
}

// A failure as the server's message, with the name it is about in its "%s": the server for a
// server that cannot be reached, else what the command works on.
int report(int32_t rc, const char *what, const char *server, const char *subject = nullptr) {
    if (rc == 0)
        return 0;
    std::string name = rc == -908 || !subject ? server : subject;
    char text[300] = "";
    esql_message_text(rc, text, sizeof text, nullptr);
    std::string msg = text;
    for (size_t at; (at = msg.find("%s")) != std::string::npos;)
        msg.replace(at, 2, name);
    // The message is passed as an argument, so a percent sign in it is not read as a format.
    std::fprintf(stderr, "ifxesql-admin: %s: %s (%d)\n", what, msg.c_str(), rc);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    std::string cmd = argv[1];
    if (cmd == "data-dir" && argc == 2) {
        char buf[4096];
        esqlctl_data_dir(buf, sizeof buf);
        std::puts(buf);
        // An empty path means failure: a blank line is printed and the status is 1.
        return buf[0] ? 0 : 1;
    }
    // argc == 3 doubles as the online argument: it is true exactly when --not-online is absent.
    if (cmd == "create-server" && (argc == 3 || (argc == 4 && std::strcmp(argv[3], "--not-online") == 0)))
        return report(esqlctl_create_server(argv[2], argc == 3), cmd.c_str(), argv[2]);
    if (cmd == "drop-server" && argc == 3)
        return report(esqlctl_drop_server(argv[2]), cmd.c_str(), argv[2]);
    // Only the exact word "no" gives false; any other word counts as yes.
    if (cmd == "set-online" && argc == 4)
        return report(esqlctl_set_online(argv[2], std::strcmp(argv[3], "no") != 0), cmd.c_str(), argv[2]);
    if (cmd == "set-user" && argc == 4) {
        // the password never appears on the command line, where other users could read it
        std::string password;
        // Fails only when the input ends before any character. An empty first line is read as an
        // empty password and passed on.
        if (!std::getline(std::cin, password))
            return usage();
        // A longer password is refused here instead of being cut.
        if (password.size() > ESQL_LOGIN_FIELD - 1) {
            std::fprintf(stderr, "ifxesql-admin: set-user: the password has %zu characters; a login carries at most %d\n",
                         password.size(), ESQL_LOGIN_FIELD - 1);
            return 1;
        }
        return report(esqlctl_set_user(argv[2], argv[3], password.c_str()), cmd.c_str(), argv[2], argv[3]);
    }
    // Removal is the same call with a null password, so null and an empty password mean different
    // things.
    if (cmd == "remove-user" && argc == 4)
        return report(esqlctl_set_user(argv[2], argv[3], nullptr), cmd.c_str(), argv[2], argv[3]);
    if (cmd == "create-database" && (argc == 4 || argc == 5)) {
        // Without a fifth argument the database gets the same kind as with "log".
        int kind = ESQLCTL_DB_LOG;
        if (argc == 5) {
            std::string k = argv[4];
            if (k == "nolog")
                kind = ESQLCTL_DB_NOLOG;
            else if (k == "ansi")
                kind = ESQLCTL_DB_ANSI;
            else if (k != "log")
                return usage();
        }
        return report(esqlctl_create_database(argv[2], argv[3], kind), cmd.c_str(), argv[2], argv[3]);
    }
    if (cmd == "drop-database" && argc == 4)
        return report(esqlctl_drop_database(argv[2], argv[3]), cmd.c_str(), argv[2], argv[3]);
    return usage();
}
