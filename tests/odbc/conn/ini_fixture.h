// A private ODBC configuration for one test process: a fresh folder with odbcinst.ini, the
// system odbc.ini and the user's odbc.ini, named by ODBCSYSINI, ODBCINSTINI and ODBCINI before
// the installer library is first used (it reads them once per process).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class IniFolder {
public:
    IniFolder() {
        char tmpl[] = "/tmp/ifx-conn-XXXXXX";
        const char *d = mkdtemp(tmpl);
        EXPECT_NE(d, nullptr);
        dir_ = d ? d : "/tmp";
        Write("odbcinst.ini", "");
        Write("odbc.ini", "");
        Write("user.ini", "");
        setenv("ODBCSYSINI", dir_.c_str(), 1);
        setenv("ODBCINSTINI", "odbcinst.ini", 1);
        setenv("ODBCINI", Path("user.ini").c_str(), 1);
        setenv("HOME", dir_.c_str(), 1);
    }
    ~IniFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    IniFolder(const IniFolder &) = delete;
    IniFolder &operator=(const IniFolder &) = delete;

    std::string Path(const std::string &name) const { return dir_ + "/" + name; }
    void Write(const std::string &name, const std::string &text) const {
        std::ofstream(Path(name), std::ios::trunc) << text;
    }

private:
    std::string dir_;
};
