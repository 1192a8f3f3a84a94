#pragma once
// The scratch folder's handles, shared by its upkeep (OpenInAppScratch.cpp) and the opening of rows
// (OpenInApp.cpp).
#include <filesystem>
#include <unistd.h>

namespace varnoli::OpenInApp {

// Held open while a folder is used, so that a link put in its place cannot redirect the work.
struct FolderHandle {
    int fd = -1;
    explicit FolderHandle(int fd) : fd(fd) {}
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() {
        if (fd >= 0) ::close(fd);
    }
};

// The folder opened without following a link, when it is a folder of this user; -1 otherwise.
int openOwnFolder(const std::filesystem::path& dir);

}  // namespace varnoli::OpenInApp
