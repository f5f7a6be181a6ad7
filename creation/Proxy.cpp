/*
 * Implements the Proxy base's shared state. Progress is read and changed only under progressMutex,
 * so the host's polling thread never sees a half-made change. advanceOrStop turns a progress
 * report on the build thread into BuildCancelled once a cancel is requested. The working directory
 * is read once, by the constructor.
 */
#include "creation/Proxy.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

Proxy::Proxy(const char* dataDir, const char* maskExtension, const char* pictureExtension)
    : dataDir(dataDir), maskExtension(maskExtension), pictureExtension(pictureExtension) {
    initWorkingDir();
}

void Proxy::addProgress(float amount) {
    const std::lock_guard<std::mutex> lock(progressMutex);
    progress += amount;
}

void Proxy::setProgress(float value) {
    const std::lock_guard<std::mutex> lock(progressMutex);
    progress = value;
}

void Proxy::advanceOrStop(float amount) {
    addProgress(amount);
    // buildThread is set only by startBuild; until then it holds a default id that no running
    // thread has, so no report can throw.
    if (cancelRequested() && std::this_thread::get_id() == buildThread) {
        throw BuildCancelled{};
    }
}

float Proxy::getProgress() {
    const std::lock_guard<std::mutex> lock(progressMutex);
    return progress;
}

void Proxy::initWorkingDir() {
    workingDir[0] = '\0';
    quotedWorkingDir[0] = '\0';
    std::error_code error;
    const std::string current = std::filesystem::current_path(error).string();
    if (error || current.empty()) {
        return;
    }
    const std::string quoted = "\"" + current + "\"";
    // A current directory already ending in "/" (the root "/") is kept as it is. For example,
    // "/home/u" becomes "/home/u/", with the quoted form "\"/home/u\"".
    const std::string withSeparator = current.back() == '/' ? current : current + "/";
    // Both texts need room for their terminator; if either does not fit, neither is copied.
    if (quoted.size() >= kDirSize || withSeparator.size() >= kDirSize) {
        return;
    }
    std::memcpy(quotedWorkingDir, quoted.c_str(), quoted.size() + 1);
    std::memcpy(workingDir, withSeparator.c_str(), withSeparator.size() + 1);
}
