/*
 * Tests how secrets are saved, read, found and removed through Keychain, mainly against a keyring
 * held in memory. A test hands Keychain a store, acts through Keychain, then looks at the store's
 * items or the log file to see what really happened. The store keeps a secret exactly as given and
 * trimming happens on read, while secrets that Keychain itself holds in memory come back
 * unchanged. The environment has to be set before the first Keychain call, because the ignore
 * switch is decided once per process.
 */
#include "tebrin/Foundations/Keychain.h"

#include "Platform/fake/MemorySecretStore.h"
#include "Support/TestSupport.h"
#include "tebrin/Foundations/Logger.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using test::ScopedEnv;
using test::TempDir;
using Operation = MemorySecretStore::Operation;

const std::string ignoredLine =
    " [INFO] keyring: TEBRIN_IGNORE_KEYCHAIN=1 — the keyring is not read or written; secrets saved in "
    "this run stay in memory\n";

// Counts matches that do not overlap, as the search resumes after each one: "aa" occurs twice in
// "aaaa". part must not be empty, or the position would never advance.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Every folder and the session bus point into a temporary folder, so nothing reaches the user's
// keyring, settings or log; the switch starts unset.
struct KeychainTest : testing::Test {
    // Must stay the first member: the variables below are built from its path, and members are
    // destroyed in reverse order, so the folder outlives them.
    TempDir dir;
    ScopedEnv home{"HOME", dir.path().string()};
    ScopedEnv dataHome{"XDG_DATA_HOME", (dir / "data").string()};
    ScopedEnv configHome{"XDG_CONFIG_HOME", (dir / "config").string()};
    ScopedEnv tebrinHome{"TEBRIN_HOME", (dir / "home").string()};
    ScopedEnv logDir{"VARNOLI_LOG_DIR", (dir / "logs").string()};
    // Names a socket that does not exist, so an attempt to reach a session bus fails instead of
    // finding the user's.
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()};
    ScopedEnv display{"DISPLAY", std::nullopt};
    ScopedEnv ignore{"TEBRIN_IGNORE_KEYCHAIN", std::nullopt};

    std::string log() {
        // Pending lines have to be written out before the file is read.
        appLog().flush();
        return test::readFile(dir / "logs" / "Varnoli.log");
    }

    MemorySecretStore& useMemoryKeyring() {
        auto store = std::make_unique<MemorySecretStore>();
        // Taken before the move, which leaves store null. Keychain owns the object from then on,
        // so the reference must not be used after another store replaces it.
        auto& keyring = *store;
        Keychain::useStore(std::move(store));
        return keyring;
    }
};

TEST_F(KeychainTest, IgnoredKeychainKeepsSecretsInMemoryAsGiven) {
    ScopedEnv on("TEBRIN_IGNORE_KEYCHAIN", "1");
    auto& keyring = useMemoryKeyring();

    EXPECT_EQ(Keychain::save("sk-one\n", "varnoli-openai", "alice"), std::nullopt);
    EXPECT_TRUE(Keychain::isIgnored());
    EXPECT_TRUE(Keychain::contains("varnoli-openai"));
    EXPECT_EQ(Keychain::read("varnoli-openai"), "sk-one\n");
    EXPECT_EQ(Keychain::save("sk-two", "varnoli-openai", "bob"), std::nullopt);
    EXPECT_EQ(Keychain::read("varnoli-openai"), "sk-two");
    // The store was handed over, but nothing may reach it while the switch is on.
    EXPECT_TRUE(keyring.items().empty());

    EXPECT_EQ(Keychain::remove("varnoli-openai"), std::nullopt);
    EXPECT_FALSE(Keychain::contains("varnoli-openai"));
    EXPECT_EQ(Keychain::read("varnoli-openai"), std::nullopt);
    EXPECT_EQ(Keychain::remove("varnoli-openai"), std::nullopt);
    EXPECT_EQ(occurrences(log(), ignoredLine), 1u);
}

// Only the exact value "1" switches the keychain off.
struct KeychainSwitchTest : KeychainTest, testing::WithParamInterface<std::optional<std::string>> {};

TEST_P(KeychainSwitchTest, OtherValuesUseTheKeyring) {
    ScopedEnv value("TEBRIN_IGNORE_KEYCHAIN", GetParam());
    auto& keyring = useMemoryKeyring();

    EXPECT_EQ(Keychain::save("sk-one\n", "varnoli-openai", "alice"), std::nullopt);
    EXPECT_FALSE(Keychain::isIgnored());
    ASSERT_EQ(keyring.items().size(), 1u);
    EXPECT_EQ(keyring.items()[0].secret, "sk-one\n");
    // Trimmed here, unlike the ignored case above, where the newline comes back.
    EXPECT_EQ(Keychain::read("varnoli-openai"), "sk-one");
    EXPECT_EQ(occurrences(log(), "TEBRIN_IGNORE_KEYCHAIN"), 0u);
}

// std::nullopt leaves the variable unset. The values with a space on one side show that the switch
// is compared without trimming.
INSTANTIATE_TEST_SUITE_P(Values, KeychainSwitchTest,
                         testing::Values(std::nullopt, "", "true", "1 ", " 1", "0", "yes"));

TEST_F(KeychainTest, SavingAgainUpdatesTheItemAndKeepsItsAccountAndLabel) {
    auto& keyring = useMemoryKeyring();

    EXPECT_EQ(Keychain::save("sk-one\n", "varnoli-openai", "alice"), std::nullopt);
    EXPECT_EQ(Keychain::save(" sk-two\t", "varnoli-openai", "bob"), std::nullopt);
    EXPECT_EQ(Keychain::save("other", "varnoli-anthropic", "carol"), std::nullopt);

    // Three saves leave two items, since the second save found the service already there. It
    // changed only the secret: alice stays although bob was passed.
    auto items = keyring.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].service, "varnoli-openai");
    EXPECT_EQ(items[0].account, "alice");
    EXPECT_EQ(items[0].label, "varnoli-openai");
    EXPECT_EQ(items[0].secret, " sk-two\t");
    EXPECT_EQ(Keychain::read("varnoli-openai"), "sk-two");
    EXPECT_TRUE(Keychain::contains("varnoli-anthropic"));
}

// A key kept for one host is found only for that host, in the keyring and in memory alike.
TEST_F(KeychainTest, AnAccountNarrowsTheLookUp) {
    for (const char* ignored : {"0", "1"}) {
        ScopedEnv value("TEBRIN_IGNORE_KEYCHAIN", ignored);
        useMemoryKeyring();
        if (Keychain::isIgnored() != (std::string(ignored) == "1")) continue;  // decided once per process
        EXPECT_EQ(Keychain::save("sk-host", "varnoli-custom", "llm.example"), std::nullopt);
        EXPECT_TRUE(Keychain::contains("varnoli-custom", std::string("llm.example")));
        EXPECT_FALSE(Keychain::contains("varnoli-custom", std::string("other.example")));
        EXPECT_EQ(Keychain::read("varnoli-custom", std::string("llm.example")), "sk-host");
        EXPECT_EQ(Keychain::read("varnoli-custom", std::string("other.example")), std::nullopt);
        // Without an account, the service alone decides the match.
        EXPECT_EQ(Keychain::read("varnoli-custom"), "sk-host");
        EXPECT_EQ(Keychain::remove("varnoli-custom"), std::nullopt);
    }
}

TEST_F(KeychainTest, RemovingDeletesTheItemAndAMissingItemIsNoError) {
    auto& keyring = useMemoryKeyring();
    EXPECT_EQ(Keychain::save("sk-one", "varnoli-openai", "alice"), std::nullopt);

    EXPECT_EQ(Keychain::remove("varnoli-openai"), std::nullopt);
    EXPECT_TRUE(keyring.items().empty());
    EXPECT_FALSE(Keychain::contains("varnoli-openai"));
    EXPECT_EQ(Keychain::read("varnoli-openai"), std::nullopt);
    EXPECT_EQ(Keychain::remove("varnoli-openai"), std::nullopt);
    EXPECT_EQ(occurrences(log(), "keychain"), 0u);
}

TEST_F(KeychainTest, ReadFailuresAreLoggedWithTheStoresMessageOrItsCode) {
    // One call per case, not a loop over a braced list: GCC 12 at -O3 wrongly reports the list's
    // strings as maybe uninitialised.
    auto expectLogged = [&](const SecretError& error, const std::string& line) {
        // A new store for each case, so the failure set for the previous one is gone. The item
        // exists, so the empty result comes from the failure and not from a missing item.
        auto& keyring = useMemoryKeyring();
        keyring.add("varnoli-openai", "alice", "varnoli-openai", "sk-one");
        keyring.failWith(Operation::lookup, error);
        EXPECT_EQ(Keychain::read("varnoli-openai"), std::nullopt);
        EXPECT_EQ(occurrences(log(), line), 1u) << line;
    };
    expectLogged({4, "Cannot unlock the collection"},
                 " [ERROR] keyring: cannot read 'varnoli-openai' (Cannot unlock the collection)\n");
    // With no message from the store, the log falls back to the code and shows "error -25293".
    expectLogged({-25293, ""}, " [ERROR] keyring: cannot read 'varnoli-openai' (error -25293)\n");
}

TEST_F(KeychainTest, ASecretThatIsNotUTF8ReadsAsNoneWithoutALogLine) {
    auto& keyring = useMemoryKeyring();
    keyring.add("bytes", "alice", "bytes", "sk-\xff\xfe");
    // These bytes follow the pattern of a three-byte character but would encode a surrogate, which
    // UTF-8 does not allow. A check of the pattern alone would let them pass.
    keyring.add("surrogate", "alice", "surrogate", "sk-\xed\xa0\x80");
    keyring.add("accents", "alice", "accents", " clé 「鍵」 ");

    EXPECT_EQ(Keychain::read("bytes"), std::nullopt);
    EXPECT_EQ(Keychain::read("surrogate"), std::nullopt);
    EXPECT_EQ(Keychain::read("accents"), "clé 「鍵」");
    // Presence does not depend on the secret being readable as text.
    EXPECT_TRUE(Keychain::contains("bytes"));
    EXPECT_EQ(occurrences(log(), "keychain"), 0u);
}

TEST_F(KeychainTest, SaveAndRemoveHandTheirErrorsToTheCaller) {
    auto& keyring = useMemoryKeyring();
    keyring.add("varnoli-openai", "alice", "varnoli-openai", "sk-one");
    // Each operation gets a different error, so the returned text shows which one ran: had save
    // gone on to add after the failed update, it would return "error -25299" and not "Access
    // denied".
    keyring.failWith(Operation::update, {5, "Access denied"});
    keyring.failWith(Operation::add, {-25299, ""});
    keyring.failWith(Operation::remove, {6, "The item is locked"});
    keyring.failWith(Operation::exists, {7, "No reply"});

    // A failed update adds nothing; only a missing item leads to adding one.
    EXPECT_EQ(Keychain::save("sk-two", "varnoli-openai", "alice"), "Access denied");
    EXPECT_EQ(keyring.items().size(), 1u);
    EXPECT_EQ(keyring.items()[0].secret, "sk-one");
    EXPECT_EQ(Keychain::remove("varnoli-openai"), "The item is locked");
    // The item is still there, but a failed check counts as not present, and the caller gets no
    // error.
    EXPECT_FALSE(Keychain::contains("varnoli-openai"));

    // With no item to update, save goes on to add, and the failure of add is what comes back.
    // keyring must not be used from here on.
    auto& empty = useMemoryKeyring();
    empty.failWith(Operation::add, {-25299, ""});
    EXPECT_EQ(Keychain::save("sk-two", "varnoli-openai", "alice"), "error -25299");
    EXPECT_TRUE(empty.items().empty());
    EXPECT_EQ(occurrences(log(), "keychain"), 0u);
}

TEST_F(KeychainTest, WithoutASecretServiceSecretsStayInMemoryAfterOneWarning) {
    // No store is handed over, so Keychain looks for the system's own, finds no service and keeps
    // the secret in memory; that is why the newline survives below.
    EXPECT_EQ(Keychain::save("sk-one\n", "varnoli-openai", "alice"), std::nullopt);
    EXPECT_FALSE(Keychain::isIgnored());
    EXPECT_TRUE(Keychain::contains("varnoli-openai"));
    EXPECT_EQ(Keychain::read("varnoli-openai"), "sk-one\n");
    EXPECT_EQ(Keychain::remove("varnoli-openai"), std::nullopt);
    EXPECT_FALSE(Keychain::contains("varnoli-openai"));

    std::string text = log();
    // The reason between the brackets can differ from system to system, so the text on either side
    // of it is matched separately.
    EXPECT_EQ(occurrences(text, " [WARN] keyring: no Secret Service is reachable ("), 1u) << text;
    EXPECT_EQ(occurrences(text, ") — secrets saved in this run stay in memory\n"), 1u) << text;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
