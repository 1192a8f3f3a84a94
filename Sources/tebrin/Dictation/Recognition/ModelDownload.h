#pragma once
#include "tebrin/Dictation/Recognition/ModelAsset.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace varnoli {

class MainQueue;
class SerialQueue;
namespace https {
struct Response;
}

// Downloads one model file with progress, cancel and resume, and puts it in place without ever
// leaving the destination worse off than before. A file has one writer at a time: while any
// download of it runs (in this process or another), start() fails at once. start(), cancel() and
// refresh() run on the main thread; so do onProgress and onPhaseChange, and every change of the
// fields below.
class ModelDownload : public std::enable_shared_from_this<ModelDownload> {
public:
    struct Phase {
        enum class Kind { failed, idle, downloading, installed };
        Kind kind = Kind::idle;
        std::string failure;  // for `failed`: the text shown to the user

        static Phase failed(std::string text) { return {Kind::failed, std::move(text)}; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };
    // One failure: the English text for the log and the localised one for the user.
    struct Failure {
        std::string logged;
        std::string shown;
    };
    // What a stopped download leaves for the next start(): the partial file and what the server
    // called that version of the file.
    struct ResumeData {
        std::filesystem::path partial;
        int64_t bytes = 0;
        std::string validator;
    };
    // The bytes available to the user on the volume of a folder; none when they cannot be read.
    using SpaceQuery = std::function<std::optional<int64_t>(const std::filesystem::path&)>;
    static std::optional<int64_t> volumeAvailableBytes(const std::filesystem::path& folder);

    static std::shared_ptr<ModelDownload> make(ModelAsset asset, MainQueue& mainQueue,
                                               SpaceQuery availableBytes = volumeAvailableBytes);
    ~ModelDownload();  // stops a running download

    void start();
    void cancel();
    void refresh();
    // A transfer runs (from start() until it ends, also while a cancel is on its way).
    bool running() const { return task_ != nullptr; }

    std::optional<Failure> freeSpaceFailure(const std::filesystem::path& folder) const;
    // Puts a finished download in place; runs on the download's own queue. None on success.
    std::optional<Failure> install(const std::filesystem::path& downloaded, const https::Response& response) const;
    // Where the bytes of a running download are kept until it finishes.
    std::filesystem::path partialFile() const;

    const ModelAsset asset;
    Phase phase;
    int64_t receivedBytes = 0;
    int64_t expectedBytes = 0;
    std::function<void()> onProgress;
    std::function<void()> onPhaseChange;

private:
    struct Task;
    ModelDownload(ModelAsset asset, MainQueue& mainQueue, SpaceQuery availableBytes);
    bool destinationComplete() const;
    std::optional<Failure> foreignFileFailure() const;
    void run(std::shared_ptr<Task> task, std::optional<ResumeData> resume);
    void finished(std::optional<Failure> failure);
    void ended(const Failure& failure, std::optional<ResumeData> resume);
    void endTask();
    void setPhase(Phase next);
    void fail(const Failure& failure);

    MainQueue& mainQueue_;
    SpaceQuery availableBytes_;
    std::unique_ptr<SerialQueue> session_;
    std::shared_ptr<Task> task_;  // present exactly while a download runs
    std::optional<ResumeData> resumeData_;
    bool cancelRequested_ = false;
};

}  // namespace varnoli
