#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "creation/Curve.h"

class Image;

// Thrown by Proxy::advanceOrStop on the build's own thread once the build is
// cancelled; the build catches it and answers false.
struct BuildCancelled {};

// The scene builder's base: the directories and file extensions it works
// with and the progress figure of the job in hand (0 to 100), which the host
// polls from another thread while a build runs. The directory and extension
// texts are not copied: their owner (the host) keeps them alive.
class Proxy {
public:
    // Keeps the three texts and reads the working directory; progress 0.
    Proxy(const char* dataDir, const char* maskExtension, const char* pictureExtension);
    virtual ~Proxy() = default;
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    // Builds the pixel side of a room data set; see DirectProxy.
    virtual bool createScene(const char* picturePath, const char* sceneName, unsigned width,
                             unsigned height, unsigned thumbWidth, unsigned thumbHeight,
                             const CurveList& inclusionCurves, const CurveList& exclusionCurves,
                             const CurveList& matCurves, const std::vector<float>& blurValues,
                             const std::vector<int>& colorPoints, int rotation, float factor,
                             std::vector<float>& scales) = 0;
    virtual bool alignMatCurves(const CurveList& inclusionCurves, const CurveList& matCurves,
                                unsigned width, unsigned height, unsigned sizeA,
                                unsigned sizeB) = 0;
    virtual bool propagateMatCurves(const CurveList& inclusionCurves,
                                    const CurveList& matCurves) = 0;
    virtual bool limitPictureSize(const char* sourcePath, const char* destinationPath,
                                  unsigned maxWidth, unsigned maxHeight) = 0;

    // Progress operations; each takes progressMutex for its read or change.
    virtual void addProgress(float amount);
    virtual void setProgress(float value);
    virtual float getProgress();

    // Cancellation of the build in hand. requestCancel may be called from any
    // thread; the build checks cancelRequested at its steps and stops.
    // clearCancel starts a build uncancelled.
    void requestCancel() { cancelled.store(true, std::memory_order_release); }
    bool cancelRequested() const { return cancelled.load(std::memory_order_acquire); }
    void clearCancel() { cancelled.store(false, std::memory_order_release); }
    // Marks the calling thread as the one that runs the build.
    void startBuild() { buildThread = std::this_thread::get_id(); }
    // addProgress, then, when the build was cancelled and this is its own
    // thread, throws BuildCancelled: the progress reports of the per-surface
    // loops are where a long stage notices a cancellation. Reports from other
    // threads never throw.
    void advanceOrStop(float amount);

    // Reads the process's current directory into workingDir (with a final
    // "/") and quotedWorkingDir (in double quotes, before the "/" is added);
    // both stay empty when the directory cannot be read or does not fit.
    virtual void initWorkingDir();

    const char* getWorkingDir() const { return workingDir; }
    const char* getQuotedWorkingDir() const { return quotedWorkingDir; }

protected:
    static constexpr std::size_t kDirSize = 512;

    char workingDir[kDirSize] = {};
    char quotedWorkingDir[kDirSize] = {};
    const char* dataDir;
    const char* maskExtension;
    const char* pictureExtension;

private:
    float progress = 0.0f;
    std::mutex progressMutex;
    std::atomic<bool> cancelled{false};
    std::thread::id buildThread;
};
