// Runs against the real Secret Service of a throwaway gnome-keyring (Tests/EndToEnd/with-keyring.sh),
// all tests in one process: each test uses service names of its own.
#include "tebrin/Foundations/Keychain.h"

#include "Platform/SecretStore.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using test::ProgramResult;
using test::runProgram;

// An outside program reads the keyring, so the tests do not rely on Keychain to confirm its own
// writes.
const std::string secretTool = "/usr/bin/secret-tool";

// What `secret-tool lookup` finds for the attributes: the secret, or none when it finds nothing.
std::optional<std::string> lookup(const std::vector<std::string>& attributes) {
    std::vector<std::string> argv{secretTool, "lookup"};
    argv.insert(argv.end(), attributes.begin(), attributes.end());
    ProgramResult result = runProgram(argv);
    if (result.exitCode != 0) return std::nullopt;
    // Returned untrimmed, so that a stored newline stays visible to the checks.
    return result.out;
}

TEST(KeychainKeyring, SaveReadUpdateAndDeleteReachTheSessionKeyring) {
    // With the switch set, secrets would stay in memory and secret-tool would find none of them.
    ASSERT_FALSE(Keychain::isIgnored()) << "unset TEBRIN_IGNORE_KEYCHAIN to run these tests";
    const std::string service = "varnoli-test-round-trip";
    EXPECT_FALSE(Keychain::contains(service));
    EXPECT_EQ(Keychain::read(service), std::nullopt);

    // Stored exactly as given, read back trimmed.
    EXPECT_EQ(Keychain::save("sk-first\n", service, "alice"), std::nullopt);
    EXPECT_EQ(lookup({"service", service}), "sk-first\n");
    EXPECT_EQ(lookup({"service", service, "account", "alice"}), "sk-first\n");
    EXPECT_TRUE(Keychain::contains(service));
    EXPECT_EQ(Keychain::read(service), "sk-first");

    // One item, labelled with the service.
    ProgramResult search = runProgram({secretTool, "search", "--all", "service", service});
    // The first full label line must also start at the last label of any kind, which means there
    // is one item. If neither were found, both would be npos and equal, so the next check rules
    // that out.
    EXPECT_EQ(search.out.find("label = " + service + "\n"), search.out.rfind("label = "));
    EXPECT_NE(search.out.find("label = " + service + "\n"), std::string::npos) << search.out;

    // Saving again updates that item; its account stays.
    EXPECT_EQ(Keychain::save("sk-second", service, "bob"), std::nullopt);
    EXPECT_EQ(lookup({"service", service, "account", "alice"}), "sk-second");
    // The second save passed bob, but the account is set only when the item is first added.
    EXPECT_EQ(lookup({"service", service, "account", "bob"}), std::nullopt);
    EXPECT_EQ(Keychain::read(service), "sk-second");

    EXPECT_EQ(Keychain::remove(service), std::nullopt);
    EXPECT_EQ(lookup({"service", service}), std::nullopt);
    EXPECT_FALSE(Keychain::contains(service));
    EXPECT_EQ(Keychain::read(service), std::nullopt);
    // Removing what is already gone counts as success.
    EXPECT_EQ(Keychain::remove(service), std::nullopt);
}

TEST(KeychainKeyring, ASecretStoredWithSecretToolIsUsed) {
    const std::string service = "varnoli-test-stored-by-hand";
    // The input has outer whitespace to show that trimming on read also covers secrets Keychain
    // did not store: " sk-hand \n" is read as sk-hand.
    ProgramResult stored =
        runProgram({secretTool, "store", "--label=by hand", "service", service, "account", "me"}, {}, " sk-hand \n");
    ASSERT_EQ(stored.exitCode, 0) << stored.err;

    EXPECT_TRUE(Keychain::contains(service));
    EXPECT_EQ(Keychain::read(service), "sk-hand");
    EXPECT_EQ(Keychain::remove(service), std::nullopt);
    EXPECT_EQ(lookup({"service", service}), std::nullopt);
}

TEST(KeychainKeyring, TheStoreUpdatesAndDeletesEveryItemOfTheService) {
    auto store = makeSystemSecretStore();
    ASSERT_TRUE(store);
    const std::string service = "varnoli-test-two-items";
    EXPECT_EQ(store->lookup(service).status, SecretStatus::notFound);
    EXPECT_EQ(store->update(service, "x").status, SecretStatus::notFound);
    // The store reports a missing item as notFound, where Keychain::remove above returns no error
    // for the same case.
    EXPECT_EQ(store->remove(service).status, SecretStatus::notFound);

    // Two accounts under one service make two items, a state that saving twice through Keychain
    // does not produce, since its second save updates the first item.
    ASSERT_EQ(store->add(service, "a", service, "one").status, SecretStatus::ok);
    ASSERT_EQ(store->add(service, "b", service, "two").status, SecretStatus::ok);
    // Belongs to another service and must survive the update and the removal below.
    ASSERT_EQ(store->add("varnoli-test-bystander", "a", "bystander", "three").status, SecretStatus::ok);
    EXPECT_TRUE(store->exists(service));

    EXPECT_EQ(store->update(service, "new").status, SecretStatus::ok);
    EXPECT_EQ(lookup({"service", service, "account", "a"}), "new");
    EXPECT_EQ(lookup({"service", service, "account", "b"}), "new");
    // The lookup names no account, so either item may answer; both hold the same secret by now.
    EXPECT_EQ(store->lookup(service).secret, "new");

    EXPECT_EQ(store->remove(service).status, SecretStatus::ok);
    EXPECT_EQ(lookup({"service", service}), std::nullopt);
    EXPECT_FALSE(store->exists(service));
    EXPECT_EQ(lookup({"service", "varnoli-test-bystander"}), "three");
    // Cleans up, as the keyring is shared by the tests of this process.
    EXPECT_EQ(store->remove("varnoli-test-bystander").status, SecretStatus::ok);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
