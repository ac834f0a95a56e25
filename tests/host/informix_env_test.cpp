/*
 * Checks how settings are looked up by name in the .informix file of the user's home directory.
 * Each test points HOME at an empty temporary directory, writes the file it needs and asks for
 * values, so the real user's file is never read or changed.
 */
#include "host/informix_env.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using ifx::host::informix_env_value;

// A fresh HOME for each test; the previous HOME comes back afterwards.
class InformixEnvTest : public ::testing::Test {
protected:
    // mkdtemp writes the chosen name into tmpl, which therefore has to be a writable array. The
    // old HOME is saved before it is replaced.
    void SetUp() override {
        char tmpl[] = "/tmp/ifx-host-home-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home_ = tmpl;
        if (const char *old = getenv("HOME")) old_home_ = old;
        setenv("HOME", home_.c_str(), 1);
    }
    // An empty optional means that HOME was not set at all, which differs from being set to an
    // empty string.
    void TearDown() override {
        if (old_home_) setenv("HOME", old_home_->c_str(), 1);
        else unsetenv("HOME");
        fs::remove_all(home_);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // lookup reads it.
    void write_file(const std::string &text) { std::ofstream(home_ / ".informix") << text; }

    fs::path home_;
    std::optional<std::string> old_home_;
};

TEST_F(InformixEnvTest, ReadsNameValueLines) {
    write_file("# settings of this user\n"
               "\n"
               "   \t\n"
               "INFORMIXSERVERS wrong_prefix\n"
               "informixserver wrong_case\n"
               "INFORMIXSERVER first_srv\n"
               "#INFORMIXSERVER commented_srv\n"
               "  DBDATE\tY4MD-   \r\n"
               "INFORMIXSERVER ol_srv\n"
               "DELIMIDENT y\r\n"
               "EMPTYVALUE\n"
               "SPACED   two words  \n"
               "LAST no_newline");
    // nullopt means that no line has the name, while an empty string means that the name stands
    // there without a value.
    struct Case {
        const char *name;
        std::optional<std::string> expected;
    } cases[] = {
        {"INFORMIXSERVER", "ol_srv"},  // a later line overrides an earlier one
        {"DELIMIDENT", "y"},
        {"DBDATE", "Y4MD-"},
        {"EMPTYVALUE", ""},
        {"SPACED", "two words"},
        {"LAST", "no_newline"},
        {"INFORMIXDIR", std::nullopt},
        {"#INFORMIXSERVER", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(informix_env_value(c.name), c.expected) << c.name;
}

TEST_F(InformixEnvTest, MissingFileOrHomeGivesNothing) {
    EXPECT_EQ(informix_env_value("INFORMIXSERVER"), std::nullopt);
    write_file("INFORMIXSERVER ol_srv\n");
    ASSERT_EQ(informix_env_value("INFORMIXSERVER"), "ol_srv");
    // The file is still there and was just read successfully, so only the missing HOME can explain
    // the empty result.
    unsetenv("HOME");
    EXPECT_EQ(informix_env_value("INFORMIXSERVER"), std::nullopt);
}

}  // namespace
