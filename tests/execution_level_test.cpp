/*
 * Tests the manifest reader and rewriter for the requested execution level, the parser of the
 * level option, and the incremental PE checksum. requested_level follows only the element path
 * Windows reads and returns nullopt when the entry is absent. It throws runtime_error with a
 * one-line message for text it refuses. with_level rewrites the level word in place and refuses
 * what requested_level refuses or where the new word does not fit. level_from_option maps option
 * words, and pe_checksum must give one value however its input is split.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "execution_level.h"
#include "pe_checksum.h"

namespace {

const std::string v1 = "urn:schemas-microsoft-com:asm.v1";

// A manifest whose level sits where Windows reads it, with what comes before
// its trustInfo element and what its requestedPrivileges holds around the tag.
std::string manifest(const std::string& attributes, const std::string& before = "",
                     const std::string& trust_namespace = "urn:schemas-microsoft-com:asm.v3") {
    // The entry sits under assembly, trustInfo, security and requestedPrivileges; each case varies
    // only the attributes, what comes before trustInfo, or trustInfo's namespace.
    return "<assembly xmlns=\"" + v1 + "\" manifestVersion=\"1.0\">" + before + "<trustInfo xmlns=\"" +
           trust_namespace + "\"><security><requestedPrivileges><requestedExecutionLevel " + attributes +
           "/></requestedPrivileges></security></trustInfo></assembly>";
}

std::string nested(const std::string& name, std::size_t depth) {
    // Depth opening tags, then as many closing ones: nested("a", 2) is <a><a></a></a>.
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "<" + name + ">";
    for (std::size_t i = 0; i < depth; ++i)
        text += "</" + name + ">";
    return text;
}

}  // namespace

TEST(ExecutionLevelText, IsRewrittenInPlaceWhereThereIsRoom) {
    struct rewrite {
        std::string attributes;
        execution_level level;
        std::string expected;  // empty: refused for want of room
    };
    // The attribute text keeps its length. requireAdministrator is 11 characters longer than
    // asInvoker, so it takes 11 of the spaces after the closing quote. The first case has one
    // space to spare and keeps it before uiAccess; the second has one fewer, would run the
    // attributes together, and is refused. Trailing spaces before the tag's end may all be taken,
    // a shorter word leaves spaces behind, and highestAvailable needs 7.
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
            // A rewrite without room throws rather than returning the text unchanged.
            EXPECT_THROW(with_level(manifest(c.attributes), c.level), std::runtime_error);
            continue;
        }
        const std::string rewritten = with_level(manifest(c.attributes), c.level);
        EXPECT_EQ(rewritten, manifest(c.expected));
        // Every rewrite reads back as the level it asked for.
        EXPECT_EQ(requested_level(rewritten), c.level);
    }
    // A manifest with no trustInfo has nothing to rewrite, and an entry without a level attribute
    // is refused as well.
    EXPECT_THROW(with_level("<assembly xmlns='" + v1 + "'/>", execution_level::as_invoker), std::runtime_error);
    EXPECT_THROW(with_level(manifest("uiAccess='false'"), execution_level::as_invoker), std::runtime_error);
}

TEST(ExecutionLevelText, IsRewrittenWhereItIsReadNeverInADecoy) {
    // Decoys before the real entry, each with room to spare: only the real one changes.
    const std::string decoys =
        "<description><requestedExecutionLevel level='asInvoker'            /></description>"
        "<x:requestedExecutionLevel xmlns:x='urn:example:other' level='asInvoker'            />"
        "<!-- <requestedExecutionLevel level='asInvoker'            /> -->";
    // The real entry has the same room as the first rewrite case, so it changes while every decoy
    // stays byte for byte as it was.
    const std::string real = "level=\"asInvoker\"            uiAccess=\"false\"";
    const std::string rewritten = with_level(manifest(real, decoys), execution_level::require_administrator);
    EXPECT_EQ(rewritten, manifest("level=\"requireAdministrator\" uiAccess=\"false\"", decoys));
    EXPECT_EQ(requested_level(rewritten), execution_level::require_administrator);
}

TEST(ExecutionLevelText, IsReadOnlyWhereWindowsReadsIt) {
    const std::string admin = "level='requireAdministrator'";
    const std::string v2 = "urn:schemas-microsoft-com:asm.v2";
    struct reading {
        const char* what;
        std::string manifest;
        std::optional<execution_level> level;
    };
    // The level is taken from trustInfo in the asm.v1, v2 or v3 namespace, under any prefix bound
    // to one of them. Entries elsewhere are ignored, even one with a word Windows would refuse.
    // Another namespace on trustInfo or on the root, a missing security step, or an entry found
    // only in a comment gives nullopt rather than an error. A byte-order mark, a declaration and
    // CRLF before the root are skipped, and a character reference in the value is resolved before
    // the word is matched.
    const std::vector<reading> cases = {
        {"trustInfo in asm.v3", manifest(admin), execution_level::require_administrator},
        {"trustInfo in asm.v2", manifest(admin, "", v2), execution_level::require_administrator},
        {"trustInfo in asm.v1", manifest(admin, "", v1), execution_level::require_administrator},
        {"prefixed elements",
         "<assembly xmlns='" + v1 + "'><ms_asmv2:trustInfo xmlns:ms_asmv2='" + v2 +
             "'><ms_asmv2:security><ms_asmv2:requestedPrivileges>"
             "<ms_asmv2:requestedExecutionLevel level='highestAvailable'/></ms_asmv2:requestedPrivileges>"
             "</ms_asmv2:security></ms_asmv2:trustInfo></assembly>",
         execution_level::highest_available},
        {"a decoy in another namespace before it",
         manifest(admin, "<x:requestedExecutionLevel xmlns:x='urn:example:other' level='asInvoker'/>"),
         execution_level::require_administrator},
        {"a decoy under description before it",
         manifest(admin, "<description><requestedExecutionLevel level='asInvoker'/></description>"),
         execution_level::require_administrator},
        {"a decoy with a level Windows does not know", manifest(admin, "<requestedExecutionLevel level='root'/>"),
         execution_level::require_administrator},
        {"trustInfo in another namespace", manifest(admin, "", "urn:example:other"), std::nullopt},
        {"a root in another namespace",
         "<assembly xmlns='urn:example:other'><trustInfo><security><requestedPrivileges>"
         "<requestedExecutionLevel level='requireAdministrator'/></requestedPrivileges></security></trustInfo>"
         "</assembly>",
         std::nullopt},
        {"a step missing",
         "<assembly xmlns='" + v1 + "'><trustInfo><requestedPrivileges><requestedExecutionLevel "
         "level='requireAdministrator'/></requestedPrivileges></trustInfo></assembly>",
         std::nullopt},
        {"only in a comment", "<assembly xmlns='" + v1 + "'><!-- " + manifest(admin) + " --></assembly>",
         std::nullopt},
        {"a byte-order mark and a declaration",
         "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\r\n" + manifest(admin),
         execution_level::require_administrator},
        {"entities in the value", manifest("level='require&#65;dministrator'"),
         execution_level::require_administrator},
    };
    for (const reading& c : cases) {
        SCOPED_TRACE(c.what);
        // In the other-root case the elements carry no xmlns of their own, so they inherit that
        // namespace and none of them lies on the path.
        EXPECT_EQ(requested_level(c.manifest), c.level);
    }
}

TEST(ExecutionLevelText, RefusesWhatWindowsCannotReadWithOneLine) {
    const std::string admin = "level='requireAdministrator'";
    struct refusal {
        const char* what;
        std::string manifest;
        std::string message;  // the beginning of what()
    };
    const std::vector<refusal> cases = {
        {"an unknown level", manifest("level='requireAdmin'"),
         "its manifest asks for the execution level \"requireAdmin\", which Windows does not know"},
        {"no level attribute", manifest("uiAccess='false'"),
         "its manifest asks for the execution level \"\", which Windows does not know"},
        {"two entries", manifest(admin, "<trustInfo><security><requestedPrivileges><requestedExecutionLevel "
                                        "level='asInvoker'/></requestedPrivileges></security></trustInfo>"),
         "its manifest asks for an execution level more than once"},
        {"140,000 elements deep", "<assembly xmlns='" + v1 + "'>" + nested("a", 140000) + "</assembly>",
         "its manifest is too deep: elements nest more than 256 deep"},
        {"a tag never closed", "<assembly>", "its manifest is not well-formed XML (line 1: the element assembly"},
        {"crossed tags", "<assembly><a><b></a></b></assembly>", "its manifest is not well-formed XML (line 1: the end tag a"},
        {"two roots", "<a/>\n<b/>", "its manifest is not well-formed XML (line 2: a second root element"},
        {"an attribute twice", "<a x='1' x='2'/>", "its manifest is not well-formed XML (line 1: the attribute x appears twice"},
        {"an unquoted value", "<a x=1/>", "its manifest is not well-formed XML (line 1: the value of x is not quoted"},
        {"an undeclared prefix", "<p:a/>", "its manifest is not well-formed XML (line 1: the namespace prefix p"},
        {"an unknown entity", "<a>&nbsp;</a>", "its manifest is not well-formed XML (line 1: an unknown reference"},
        {"a bare ampersand", "<a x='&'/>", "its manifest is not well-formed XML (line 1: a '&' that starts no reference"},
        {"a document type", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
         "its manifest is not well-formed XML (line 1: a document type declaration"},
        {"a comment never closed", "<a><!-- </a>", "its manifest is not well-formed XML (line 1: a comment is not closed"},
        {"text outside the root", "<a/>x", "its manifest is not well-formed XML (line 1: text outside the root"},
        {"nothing", "", "its manifest is not well-formed XML (line 1: no root element"},
        {"UTF-16 with a byte-order mark", std::string("\xFF\xFE<\0a\0/\0>\0", 8),
         "its manifest is UTF-16 text, which sfxpack does not read"},
        {"UTF-16 without one", std::string("<\0a\0/\0>\0", 8), "its manifest is UTF-16 text"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            requested_level(c.manifest);
            // Reaching here means requested_level returned; any exception other than runtime_error
            // escapes and fails the test instead.
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.substr(0, c.message.size()), c.message);
            // Every message must fit on one line.
            EXPECT_EQ(message.find('\n'), std::string::npos);
        }
        // What cannot be read is not rewritten either; an unknown word is
        // replaced all the same.
        if (std::string(c.what) != "an unknown level")
            EXPECT_THROW(with_level(c.manifest, execution_level::as_invoker), std::runtime_error);
    }
    // As deep as a manifest may go, and no deeper.
    EXPECT_EQ(requested_level("<assembly xmlns='" + v1 + "'>" + nested("a", 255) + "</assembly>"), std::nullopt);
    // The root counts as one level: assembly plus 255 nested elements is 256 deep and reads as
    // having no entry, while 256 nested elements make 257 and are refused.
    EXPECT_THROW(requested_level("<assembly xmlns='" + v1 + "'>" + nested("a", 256) + "</assembly>"),
                 std::runtime_error);
}

TEST(ExecutionLevelOption, TakesTheShortWordsAndTheManifestsOwn) {
    // Words match exactly: the short forms and the manifest spellings are accepted, while any
    // other case, an unknown word or the empty string gives nullopt.
    const std::vector<std::pair<std::string, std::optional<execution_level>>> words = {
        {"invoker", execution_level::as_invoker},
        {"asInvoker", execution_level::as_invoker},
        {"highest", execution_level::highest_available},
        {"highestAvailable", execution_level::highest_available},
        {"admin", execution_level::require_administrator},
        {"requireAdministrator", execution_level::require_administrator},
        {"Admin", std::nullopt},
        {"requireadministrator", std::nullopt},
        {"root", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [word, level] : words)
        EXPECT_EQ(level_from_option(word), level) << word;
}

TEST(PeChecksum, IsTheSameInAnyPiecesAndAddsTheLength) {
    // 0x0201 + 0x0003, then the length.
    pe_checksum tiny;
    // Bytes pair into little-endian 16-bit words, and an odd last byte stands alone.
    tiny.add("\x01\x02\x03", 3);
    EXPECT_EQ(tiny.value(), 0x0204u + 3);

    std::string bytes;
    // The odd total length leaves the last byte alone.
    for (int i = 0; i < 70001; ++i)
        bytes += static_cast<char>((i * 7919) >> 3);
    pe_checksum whole;
    whole.add(bytes.data(), bytes.size());
    // Pieces of odd size split words across add calls, yet the sum must still pair bytes by their
    // place in the whole input.
    for (std::size_t piece : {1u, 2u, 3u, 4095u}) {
        pe_checksum pieces;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            pieces.add(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(pieces.value(), whole.value()) << "pieces of " << piece;
    }
    // Carries fold back into the low word.
    pe_checksum carry;
    carry.add("\xFF\xFF\x02\x00", 4);
    // 0xFFFF plus 0x0002 is 0x10001; folding the carry into the low word gives 0x0002, and then
    // the length of 4 bytes is added.
    EXPECT_EQ(carry.value(), 0x0002u + 4);
}
