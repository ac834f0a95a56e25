// What the benchmarks that go through unixODBC share: a private configuration of the Driver
// Manager and a private data directory of the embedded server, set before the Driver Manager
// first reads them.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <string>

// Writes dir/odbcinst.ini and dir/odbc.ini with the given texts and points unixODBC, HOME and
// the embedded server's data (dir/data) there; false when a file cannot be written.
inline bool UsePrivateOdbcConfig(const std::string &dir, const std::string &odbcinst, const std::string &odbcini) {
    for (const auto &[name, text] : {std::pair{"/odbcinst.ini", &odbcinst}, std::pair{"/odbc.ini", &odbcini}}) {
        std::ofstream out(dir + name);
        out << *text;
        if (!out) return false;
    }
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("IFX_EMBED_DATA", (dir + "/data").c_str(), 1);
    unsetenv("INFORMIXSERVER");
    unsetenv("ZEL_DEBUGFILE");
    return true;
}
