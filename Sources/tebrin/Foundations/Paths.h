#pragma once
#include "TebrinAPI/Foundations/HomeMigration.h"

#include <filesystem>
#include <optional>
#include <string>

// Where the system keeps its files. The data folder is resolved once per process, on first use,
// created owner-only and swept to private modes before anyone uses it.
namespace varnoli::Paths {

const HomeMigration::Resolution& resolvedHome();
// The next use resolves the data folder afresh, as a new process would: for test programs that
// run many tests, each with a data folder of its own, in one process.
void forgetResolvedHome();
// Where the data folder is, without creating or sweeping it: for clients of a running instance.
std::filesystem::path homeLocation();
bool createdHomeThisLaunch();
std::optional<std::filesystem::path> overrideDir();  // reads TEBRIN_HOME on every call
std::filesystem::path dictationDir();                // reads VARNOLI_CONFIG_DIR on every call
const std::filesystem::path& blobsDir();
const std::filesystem::path& transferCacheDir();
std::string expand(const std::string& path);
std::optional<std::string> bundledWhisperCLI();
// The bundled llama-server that runs the on-device language model; none when it is not there.
std::optional<std::string> bundledLlamaServer();

}  // namespace varnoli::Paths
