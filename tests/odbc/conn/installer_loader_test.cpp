// The installer loader: the messages for a missing library or function, and the choice
// between two copies of the library, made in a temporary folder.
#include "odbc/conn/installer_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/message_box.h"

namespace ifx::odbc {
namespace {

namespace fs = std::filesystem;

// Tests the ODBC installer loader from two sides. InstallerTest calls installer functions with a
// missing library or function and compares the message boxes, which a capture hook collects into
// shown_. CopyFolder copies the real library under names that carry a version and checks which
// copy LoadPreferredCopy picks and when SetAsideDamagedCopy renames a file. The plain test between
// them pins how versions in file names are read and compared.
struct Shown {
    std::string caption, text;
    uint32_t style;
};

class InstallerTest : public ::testing::Test {
protected:
    // The capture slot holds a raw pointer to shown_, so TearDown must put the previous slot back
    // before the fixture is destroyed.
    void SetUp() override { previous_ = host::set_message_capture({&Capture, &shown_}); }
    void TearDown() override {
        host::set_message_capture(previous_);
        // Undoes a test's choice of library, so that a missing name does not carry over to a test
        // that expects kInstallerLibrary.
        InstallerUseLibrary(nullptr);
    }
    static void Capture(void *ctx, std::string_view caption, std::string_view text, uint32_t style) {
        static_cast<std::vector<Shown> *>(ctx)->push_back({std::string(caption), std::string(text), style});
    }
    std::vector<Shown> shown_;
    host::MessageCaptureSlot previous_{};
};

TEST_F(InstallerTest, MissingLibraryAnswersNothingAndShowsTheMessageEveryCall) {
    InstallerUseLibrary("libifx-no-such-installer.so.9");
    // The old text must survive both failed calls; a call that emptied the buffer or wrote a
    // default into it would show in the comparison below.
    char buf[16] = "untouched";
    WORD len = 0;
    EXPECT_EQ(SQLGetPrivateProfileString("s", "k", "", buf, sizeof buf, "odbc.ini"), 0);
    EXPECT_EQ(SQLReadFileDSN("/x.dsn", "ODBC", "HOST", buf, sizeof buf, &len), 0);
#if IFX_WIDE
    SQLWCHAR w[4] = {};
    EXPECT_EQ(SQLGetPrivateProfileStringW(w, w, w, w, 4, w), 0);
#endif
    EXPECT_STREQ(buf, "untouched");
    // A lower bound, because builds with IFX_WIDE make a third call.
    ASSERT_GE(shown_.size(), 2u);
    for (const Shown &s : shown_) {
        EXPECT_EQ(s.caption, "ODBC Installer Error");
        EXPECT_EQ(s.text, "The ODBC installer DLL (libifx-no-such-installer.so.9) is not installed on this system.");
        EXPECT_EQ(s.style, host::kMbOk | host::kMbIconInformation);
    }
}

TEST_F(InstallerTest, MissingFunctionNamesProgramFunctionAndLibrary) {
    ASSERT_NE(InstallerFunction("SQLGetPrivateProfileString"), nullptr);
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(InstallerFunction("SQLNoSuchInstallerFunction"), nullptr);
    ASSERT_EQ(shown_.size(), 1u);
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so this finds the module
    // used by the lookup above and loads nothing itself. The handle still counts as a reference,
    // hence the dlclose once the name has been read.
    void *lib = dlopen(kInstallerLibrary, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    const std::string library = ModuleFileName(lib);
    dlclose(lib);
    EXPECT_FALSE(library.empty());
    EXPECT_EQ(shown_[0].text, "The program " + program +
                                  ", or one of its DLLs attempted to call the function SQLNoSuchInstallerFunction "
                                  "which is not supported in the loaded ODBC installer DLL (" +
                                  library + ").  Press OK to proceed.");
}

TEST(InstallerVersions, VersionFromFileNameAndComparison) {
    struct Case {
        const char *name;
        bool has;
        uint32_t high, low;
    };
    // Up to four numbers after ".so." fill two 32-bit words, 16 bits each, and absent ones count
    // as zero: 2.0.7 gives high 2 << 16 and low 7 << 16. A letter, or a number above 65535 such as
    // 70000, means no version at all.
    const Case cases[] = {
        {"/x/libodbcinst.so.3.520.0.0", true, 3u << 16 | 520, 0},
        {"libodbcinst.so.2", true, 2u << 16, 0},
        {"libodbcinst.so.2.0.7", true, 2u << 16, 7u << 16},
        {"libodbcinst.so", false, 0, 0},
        {"libodbcinst.so.2a", false, 0, 0},
        {"libodbcinst.so.70000", false, 0, 0},
    };
    for (const Case &c : cases) {
        FileVersion v{};
        EXPECT_EQ(SharedObjectVersion(c.name, &v), c.has) << c.name;
        if (c.has) {
            EXPECT_EQ(v.high, c.high) << c.name;
            EXPECT_EQ(v.low, c.low) << c.name;
        }
    }
    // The searched copy is the first argument and the fixed one the second. The fixed copy must be
    // strictly higher, so a tie keeps the searched one; v3520b wins by its low word alone.
    const FileVersion v3510{3u << 16 | 510, 0}, v3520{3u << 16 | 520, 0}, v3520b{3u << 16 | 520, 1};
    EXPECT_TRUE(PreferFixedCopy(v3510, v3520));
    EXPECT_FALSE(PreferFixedCopy(v3520, v3510));
    EXPECT_FALSE(PreferFixedCopy(v3520, v3520));
    EXPECT_TRUE(PreferFixedCopy(v3520, v3520b));
}

class CopyFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ifx-inst-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        void *lib = dlopen(kInstallerLibrary, RTLD_NOW);
        ASSERT_NE(lib, nullptr);
        // Links are resolved so that the copies are made from the real file. The path is taken
        // while the handle is still open.
        real_ = fs::canonical(ModuleFileName(lib));
        dlclose(lib);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A copy of the installer library under a name of our choosing, in a folder of its own.
    std::string Copy(const std::string &sub, const std::string &name) {
        fs::create_directories(dir_ / sub);
        fs::path p = dir_ / sub / name;
        fs::copy_file(real_, p, fs::copy_options::overwrite_existing);
        return p.string();
    }
    std::string FileOf(void *module) { return fs::path(ModuleFileName(module)).string(); }
    void Sized(const fs::path &p, size_t n) { std::ofstream(p, std::ios::binary) << std::string(n, 'x'); }

    fs::path dir_, real_;
};

TEST_F(CopyFolder, DamagedSmallCopyWithoutVersionIsSetAside) {
    // One byte under the limit: 19999 bytes is set aside, while 20000 bytes below stays. The
    // ten-byte file also stays, because its name carries a version.
    Sized(dir_ / "libodbcinst.so", 19999);
    Sized(dir_ / "libodbcinst.bad", 3);  // replaced
    EXPECT_TRUE(SetAsideDamagedCopy((dir_ / "libodbcinst.so").c_str()));
    EXPECT_FALSE(fs::exists(dir_ / "libodbcinst.so"));
    EXPECT_EQ(fs::file_size(dir_ / "libodbcinst.bad"), 19999u);

    Sized(dir_ / "libother.so", 20000);
    EXPECT_FALSE(SetAsideDamagedCopy((dir_ / "libother.so").c_str()));
    Sized(dir_ / "libsmall.so.1.2", 10);
    EXPECT_FALSE(SetAsideDamagedCopy((dir_ / "libsmall.so.1.2").c_str()));
    EXPECT_TRUE(fs::exists(dir_ / "libother.so"));
    EXPECT_TRUE(fs::exists(dir_ / "libsmall.so.1.2"));
}

TEST_F(CopyFolder, HigherFixedVersionWinsOtherwiseTheSearchedCopy) {
    struct Case {
        const char *searched, *fixed;
        bool fixed_wins;
    };
    const Case cases[] = {
        {"libodbcinst.so.3.510.0.0", "libodbcinst.so.3.520.0.0", true},
        {"libodbcinst.so.3.520.0.0", "libodbcinst.so.3.520.0.0", false},
        {"libodbcinst.so.3.530.0.0", "libodbcinst.so.3.520.0.0", false},
        {"libodbcinst.so.3.510.0.0", "libodbcinst.so", false},  // no version: the searched copy
    };
    int n = 0;
    for (const Case &c : cases) {
        // A folder pair for each case, since the second case uses the same file name for both
        // copies.
        std::string tag = std::to_string(n++);
        std::string s = Copy("s" + tag, c.searched);
        std::string f = Copy("f" + tag, c.fixed);
        void *m = LoadPreferredCopy(s.c_str(), f.c_str());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(FileOf(m), c.fixed_wins ? f : s) << c.searched << " / " << c.fixed;
    }
}

TEST_F(CopyFolder, OneLoadableCopyOrTheSameFileTwice) {
    std::string s = Copy("only", "libodbcinst.so.2.0.0");
    std::string missing = (dir_ / "none" / "libodbcinst.so.9").string();
    void *a = LoadPreferredCopy(s.c_str(), missing.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(FileOf(a), s);
    void *b = LoadPreferredCopy(missing.c_str(), s.c_str());
    // The loader returns the same handle for a file that is already loaded, so equal pointers mean
    // the same module.
    EXPECT_EQ(b, a);
    EXPECT_EQ(LoadPreferredCopy(missing.c_str(), missing.c_str()), nullptr);
    // A link to the same file is the same module.
    fs::create_symlink(s, dir_ / "link.so.5.0");
    EXPECT_EQ(LoadPreferredCopy((dir_ / "link.so.5.0").c_str(), s.c_str()), a);
}

}  // namespace
}  // namespace ifx::odbc
