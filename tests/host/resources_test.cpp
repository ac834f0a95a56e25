/*
 * Checks that the host's numbered texts read the same whether looked up by id or copied into a
 * caller's buffer, and that a copy is cut to fit. The load helper makes the copy and checks its
 * termination, so the tests can compare plain strings. The texts that differ between the wide and
 * narrow builds are also compared with the version record, so a change to one source without the
 * other fails here.
 */
#include "host/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

namespace host = ifx::host;
using host::ResourceId;

constexpr const char *kAnsiDescription = "Quorvane Vusk for Informix 2000";

std::string load(std::uint32_t id, std::size_t size) {
    // The 0x7f filler means a zero found at index n was written by the call and was not there
    // before.
    std::string buf(size, '\x7f');
    const std::size_t n = host::load_resource_string(id, buf.data(), size);
    EXPECT_EQ(buf[n], '\0');
    EXPECT_EQ(std::strlen(buf.c_str()), n);
    return buf.substr(0, n);
}

TEST(ResourceStringsTest, StartupTextsAndCaption) {
    struct Case {
        ResourceId id;
        const char *text;
    } cases[] = {
        {ResourceId::kCaption, "Quorvane ODBC"},
        {ResourceId::kInitOdbcLayerFailed, "Unable to initialize the ODBC layer."},
        {ResourceId::kRequiresWin32, "The Quorvane ODBC driver requires Win32."},
        {ResourceId::kVersion, "1.39"},
    };
    for (const Case &c : cases) {
        ASSERT_NE(host::resource_string(c.id), nullptr);
        EXPECT_STREQ(host::resource_string(c.id), c.text);
        EXPECT_EQ(load(static_cast<std::uint32_t>(c.id), 200), c.text);
    }
}

TEST(ResourceStringsTest, DescriptionAndFileNameFollowTheBuild) {
    const std::string description = host::resource_string(ResourceId::kDescription);
    const std::string file_name = host::resource_string(ResourceId::kFileName);
#if IFX_WIDE
    EXPECT_EQ(description, std::string(kAnsiDescription) + " (Unicode)");
    EXPECT_EQ(file_name, "libifxdrvw.so");
#else
    EXPECT_EQ(description, kAnsiDescription);
    EXPECT_EQ(file_name, "libifxdrv.so");
#endif
    const host::VersionInfo &v = host::version_info();
    EXPECT_EQ(description, v.file_description);
    EXPECT_EQ(file_name, v.internal_name);
    EXPECT_EQ(file_name, v.original_filename);
    EXPECT_STREQ(v.file_version, host::resource_string(ResourceId::kVersion));
    EXPECT_STREQ(v.product_version, "6.3");
}

TEST(ResourceStringsTest, LoadCutsToTheBufferAndKnowsUnknownIds) {
    const std::string caption = host::resource_string(ResourceId::kCaption);
    // Ten bytes leave room for nine characters and the terminator, so "Quorvane ODBC" comes back
    // as "Quorvane " with its blank.
    EXPECT_EQ(load(1, 10), caption.substr(0, 9));
    EXPECT_EQ(load(1, 1), "");
    EXPECT_EQ(load(1, caption.size() + 1), caption);
    EXPECT_EQ(load(7, 50), "");
    EXPECT_EQ(host::resource_string(7u), nullptr);
    EXPECT_EQ(host::load_resource_string(1, nullptr, 0), 0u);
}

}  // namespace
