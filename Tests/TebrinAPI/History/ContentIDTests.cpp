/*
 * Rebuilds the expected pre-images by hand and hashes them with a separate one-shot digest, so a
 * fault in the tested hashing cannot hide in the expected value. A pre-image is a kind word, a
 * zero byte and then the content, and the identifier is "sha256:" followed by the hex digest. The
 * scanning tests put real files, a link, a pipe and a folder into a temporary directory. The last
 * tests cover the text form, both how it is shortened and what is accepted as one.
 */
#include "TebrinAPI/History/ContentID.h"

#include "Support/FailingFolders.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::TempDir;
using test::writeFile;

// An independent SHA-256 of whole bytes, to check the streamed pre-images against.
std::string sha256Hex(std::string_view bytes) {
    // The buffer fits the largest digest OpenSSL has; length tells how much of it is filled, which
    // is 32 bytes for SHA-256 and so 64 hex digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    // Two digits and the zero that snprintf adds. The "%02x" keeps a leading zero, so byte 0x0a
    // becomes "0a" and the text keeps its fixed length.
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// The explicit length is needed: built from "\0" alone the string would be empty, and the
// separator would vanish from the expected pre-images.
const std::string nul("\0", 1);

TEST(ContentID, TextIdentifierOfAbcIsTheKnownVector) {
    EXPECT_EQ(ContentID::text("abc"), "sha256:913e2cec540f72fbae8c1ce3c2e393214917f26b602bd937e7b0d1afa11fce12");
    EXPECT_EQ(ContentID::shortId(ContentID::text("abc")), "913e2cec540f72fb");
    // Empty text still has an identifier, because the kind word and the zero byte are hashed.
    EXPECT_EQ(ContentID::text(""), "sha256:" + sha256Hex("text" + nul));
    EXPECT_EQ(ContentID::of("marker", "xy"), "sha256:" + sha256Hex("marker" + nul + "xy"));
}

TEST(ContentID, TextBytesAreTakenExactly) {
    // Composed and decomposed "é", CRLF and LF, trailing blank: all different content.
    EXPECT_NE(ContentID::text("caf\u00e9"), ContentID::text("cafe\u0301"));
    EXPECT_NE(ContentID::text("line\r\n"), ContentID::text("line\n"));
    EXPECT_NE(ContentID::text("x "), ContentID::text("x"));
}

TEST(ContentID, FilesJoinsDigestsWithLineFeedsInGivenOrder) {
    // No digests means no identifier, unlike empty text or an image without representations.
    EXPECT_FALSE(ContentID::files({}).has_value());
    std::string a = sha256Hex("a"), b = sha256Hex("b");
    EXPECT_EQ(ContentID::files({a}), "sha256:" + sha256Hex("file" + nul + a));
    // The line feed stands between digests and not after the last one. The order given is hashed
    // as it is, so a caller that wants a stable identifier has to fix the order itself.
    EXPECT_EQ(ContentID::files({a, b}), "sha256:" + sha256Hex("file" + nul + a + "\n" + b));
    EXPECT_NE(ContentID::files({a, b}), ContentID::files({b, a}));
}

TEST(ContentID, ImagePreimageSortsRepresentationsByTypeBytes) {
    // Each representation is written as type, line feed, byte count, line feed, data. "P13" gives
    // "public.png\n3\nP13", and the count marks where the data ends, so nothing separates it from
    // the next type.
    std::vector<ContentID::Representation> given = {{"public.tiff", "T2"}, {"public.png", "P13"}};
    std::string expected = "image" + nul + "public.png\n3\nP13" + "public.tiff\n2\nT2";
    EXPECT_EQ(ContentID::image(given), "sha256:" + sha256Hex(expected));
    std::reverse(given.begin(), given.end());
    EXPECT_EQ(ContentID::image(given), "sha256:" + sha256Hex(expected));

    EXPECT_EQ(ContentID::image({}), "sha256:" + sha256Hex("image" + nul));
    EXPECT_EQ(ContentID::image({{"public.png", ""}}), "sha256:" + sha256Hex("image" + nul + "public.png\n0\n"));
    // A type before its extensions, upper case before lower case, bytes above 0x7F last.
    EXPECT_EQ(ContentID::image({{"public.pngx", "2"}, {"public.png", "1"}}),
              "sha256:" + sha256Hex("image" + nul + "public.png\n1\n1public.pngx\n1\n2"));
    EXPECT_EQ(ContentID::image({{"b", "2"}, {"B", "1"}}), "sha256:" + sha256Hex("image" + nul + "B\n1\n1b\n1\n2"));
    // "z" is 0x7A and the other text starts with 0xC3. Compared as signed characters 0xC3 would be
    // negative and come first, so the bytes have to be compared as unsigned.
    EXPECT_TRUE(ContentID::lessByUTF8("z", "\xC3\xA9"));
    // Equal types keep their given order.
    EXPECT_EQ(ContentID::image({{"t", "1"}, {"t", "2"}}), "sha256:" + sha256Hex("image" + nul + "t\n1\n1t\n1\n2"));
    EXPECT_NE(ContentID::image({{"t", "1"}, {"t", "2"}}), ContentID::image({{"t", "2"}, {"t", "1"}}));
}

TEST(ContentID, ScanFileHashesPlainAndFileKindDigests) {
    TempDir dir;
    std::string content = "hello\nworld";
    writeFile(dir / "f.txt", content);
    auto scan = ContentID::scanFile(dir / "f.txt");
    ASSERT_TRUE(scan);
    // One scan yields two digests: sha256 covers the bare bytes, while cid has "file" and a zero
    // byte in front of them.
    EXPECT_EQ(scan->sha256, sha256Hex(content));
    EXPECT_EQ(scan->cid, "sha256:" + sha256Hex("file" + nul + content));
    EXPECT_EQ(scan->bytes, int64_t(content.size()));
    EXPECT_NE(scan->cid, ContentID::text(content));
    // Both pre-images start with "file", but files() hashes the hex digest as text and the scan
    // hashes the content itself, so a single file gets different identifiers from the two.
    EXPECT_NE(scan->cid, ContentID::files({scan->sha256}));

    writeFile(dir / "empty", "");
    auto empty = ContentID::scanFile(dir / "empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->bytes, 0);
    EXPECT_EQ(empty->sha256, sha256Hex(""));
    EXPECT_EQ(empty->cid, "sha256:" + sha256Hex("file" + nul));
}

TEST(ContentID, ScanFileReadsLargeFilesAcrossChunks) {
    TempDir dir;
    // Three MiB and 17 bytes, so reading in blocks of 1 MiB ends with a short one.
    std::string content(3 * (1 << 20) + 17, '\0');
    // The pattern repeats after 251 bytes, a prime, so blocks sized by a power of two differ from
    // their neighbours and a block lost, repeated or swapped would change the digest.
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 31 % 251);
    writeFile(dir / "big", content);
    auto scan = ContentID::scanFile(dir / "big");
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->bytes, int64_t(content.size()));
    EXPECT_EQ(scan->sha256, sha256Hex(content));
}

TEST(ContentID, ScanFileOpensOnlyRegularFiles) {
    TempDir dir;
    writeFile(dir / "target", "linked");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");

    // A link is followed, and the whole result equals that of its target.
    EXPECT_EQ(ContentID::scanFile(dir / "link"), ContentID::scanFile(dir / "target"));
    EXPECT_FALSE(ContentID::scanFile(dir / "missing"));
    EXPECT_FALSE(ContentID::scanFile(dir / "folder"));
    EXPECT_FALSE(ContentID::scanFile(dir / "pipe"));  // returns at once: no writer is awaited
    // A device can be opened and reads as empty, so it has to be refused for its type and not for
    // a failed read.
    EXPECT_FALSE(ContentID::scanFile("/dev/null"));
}

TEST(ContentID, ScanFileOfUnreadableFileGivesNothing) {
    TempDir dir;
    writeFile(dir / "secret", "x");
    // Others may pass through the folder, so a process running as another user still reaches the
    // file and is refused by the file's own mode.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    std::filesystem::permissions(dir / "secret", std::filesystem::perms::none);
    test::withFileModesEnforced([&] { EXPECT_FALSE(ContentID::scanFile(dir / "secret")); });
}

TEST(ContentID, ShortIdDropsThePrefixAndKeepsSixteenCharacters) {
    std::string digits(64, 'a');
    // Index 16 is the seventeenth digit, the first one that must be cut off.
    digits[16] = 'b';
    EXPECT_EQ(ContentID::shortId("sha256:" + digits), std::string(16, 'a'));
    EXPECT_EQ(ContentID::shortId("abcdef"), "abcdef");
    EXPECT_EQ(ContentID::shortId("0123456789abcdefXYZ"), "0123456789abcdef");
    EXPECT_EQ(ContentID::shortId("sha256:"), "");
    // The prefix is removed once, not repeatedly.
    EXPECT_EQ(ContentID::shortId("sha256:sha256:x"), "sha256:x");
    // The cut counts characters, not bytes: é takes two bytes in UTF-8, so sixteen bytes would
    // hold just eight of them.
    EXPECT_EQ(ContentID::shortId("ééééééééééééééééé"), "éééééééééééééééé");
}

TEST(ContentID, IsCIDAcceptsOnlyPrefixAndSixtyFourLowerHexDigits) {
    std::string good = "sha256:" + std::string(32, 'a') + std::string(32, '9');
    EXPECT_TRUE(ContentID::isCID(good));
    // Near misses: something after the digits, 63 or 65 digits, an upper case digit, a letter past
    // f, a prefix in upper case, and no prefix.
    for (std::string bad : {good + " ", good + "\n", "sha256:" + std::string(63, 'a'), "sha256:" + std::string(65, 'a'),
                            "sha256:" + std::string(63, 'a') + "A", "sha256:" + std::string(63, 'a') + "g",
                            "SHA256:" + std::string(64, 'a'), std::string(64, 'a'), std::string()})
        EXPECT_FALSE(ContentID::isCID(bad)) << bad;

    nlohmann::json text = good, number = 42, null = nullptr;
    EXPECT_TRUE(ContentID::isCID(&text));
    EXPECT_FALSE(ContentID::isCID(&number));
    EXPECT_FALSE(ContentID::isCID(&null));
    // The pointer form treats a null pointer as no identifier, so a caller need not check for one
    // first.
    EXPECT_FALSE(ContentID::isCID(static_cast<const nlohmann::json*>(nullptr)));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
