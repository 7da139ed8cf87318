#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "execution_level.h"
#include "pe_checksum.h"

namespace {

std::string tag(const std::string& attributes) {
    return "<assembly><trustInfo><security><requestedPrivileges><requestedExecutionLevel " + attributes +
           "/></requestedPrivileges></security></trustInfo></assembly>";
}

}  // namespace

TEST(ExecutionLevelText, IsRewrittenInPlaceWhereThereIsRoom) {
    struct rewrite {
        std::string attributes;
        execution_level level;
        std::string expected;  // empty: refused for want of room
    };
    const std::vector<rewrite> cases = {
        {"level=\"asInvoker\"            uiAccess=\"false\"", execution_level::require_administrator,
         "level=\"requireAdministrator\" uiAccess=\"false\""},
        {"level=\"asInvoker\"           uiAccess=\"false\"", execution_level::require_administrator, ""},
        {"uiAccess='false' level='asInvoker'           ", execution_level::require_administrator,
         "uiAccess='false' level='requireAdministrator'"},
        {"level=\"requireAdministrator\" uiAccess=\"false\"", execution_level::as_invoker,
         "level=\"asInvoker\"            uiAccess=\"false\""},
        {"level = \"asInvoker\"        ", execution_level::highest_available,
         "level = \"highestAvailable\" "},
    };
    for (const rewrite& c : cases) {
        SCOPED_TRACE(c.attributes);
        if (c.expected.empty()) {
            EXPECT_THROW(with_level(tag(c.attributes), c.level), std::runtime_error);
            continue;
        }
        const std::string rewritten = with_level(tag(c.attributes), c.level);
        EXPECT_EQ(rewritten, tag(c.expected));
        EXPECT_EQ(requested_level(rewritten), c.level);
    }
    EXPECT_THROW(with_level("<assembly/>", execution_level::as_invoker), std::runtime_error);
    // A prefixed tag; a name that only begins like the tag's is passed over.
    const std::string prefixed =
        "<a><requestedExecutionLevelX level='highestAvailable'/>"
        "<v3:requestedExecutionLevel uiAccess='false' level='asInvoker'       /></a>";
    EXPECT_EQ(with_level(prefixed, execution_level::highest_available),
              "<a><requestedExecutionLevelX level='highestAvailable'/>"
              "<v3:requestedExecutionLevel uiAccess='false' level='highestAvailable'/></a>");
}

TEST(PeChecksum, IsTheSameInAnyPiecesAndAddsTheLength) {
    // 0x0201 + 0x0003, then the length.
    pe_checksum tiny;
    tiny.add("\x01\x02\x03", 3);
    EXPECT_EQ(tiny.value(), 0x0204u + 3);

    std::string bytes;
    for (int i = 0; i < 70001; ++i)
        bytes += static_cast<char>((i * 7919) >> 3);
    pe_checksum whole;
    whole.add(bytes.data(), bytes.size());
    for (std::size_t piece : {1u, 2u, 3u, 4095u}) {
        pe_checksum pieces;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            pieces.add(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(pieces.value(), whole.value()) << "pieces of " << piece;
    }
    // Carries fold back into the low word.
    pe_checksum carry;
    carry.add("\xFF\xFF\x02\x00", 4);
    EXPECT_EQ(carry.value(), 0x0002u + 4);
}
