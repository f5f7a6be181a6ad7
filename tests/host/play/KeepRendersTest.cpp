// The play driver in process: --keep-renders keeps each new render, reached
// through the engines' port.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Image.h"
#include "common/ImageCodec.h"
#include "common/Reply.h"
#include "host/TestFiles.h"
#include "host/play/PlayDriver.h"
#include "host/router/Engines.h"
#include "support/FakeEngines.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using hosttest::readFile;
using hosttest::writeFile;

// An engine whose jobs rewrite the render file, for --keep-renders.
class RenderingEngines final : public support::FakeEngines {
public:
    explicit RenderingEngines(std::string renderPath) : renderPath(std::move(renderPath)) {}

    bool simuRequest(const char* request, char* reply, std::size_t replySize) override {
        writeFile(renderPath, request);
        return writeReply(reply, replySize, "<render file=\"render.jpg\" />");
    }
    bool simuComputeHistory(bool, char* reply, std::size_t replySize) override {
        return writeReply(reply, replySize, "<not-simulable />");
    }
    bool simuLoadHistory(const char* name, char* reply, std::size_t replySize, bool) override {
        writeFile(renderPath, name);
        return writeReply(reply, replySize, "<load room=\"\" />");
    }
    const Image* simuGetRender() override { return render.get(); }

    std::unique_ptr<Image> render;  // the session's render

private:
    std::string renderPath;
};

// A copy of the render file is kept after every command that rewrote it,
// named after the command's number in the run; after a render reply, the
// session's render is kept as a PNG too.
TEST(PlayDriver, KeepsEachNewRender) {
    const TempDir temporary("keep-renders");
    const std::string base = temporary.path().string();
    const std::string root = base + "/root";
    const std::string work = base + "/work";
    const std::string kept = base + "/kept";
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    const Directories directories{root, root + "/simulations", root + "/data", root + "/textures",
                                  work};
    RenderingEngines engines(work + "/render.jpg");
    engines.render = std::make_unique<Image>(3, 2, 3, false);  // odd width, every byte different
    for (unsigned i = 0; i < 3 * 2 * 3; ++i) {
        engines.render->getData()[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    const Image render = engines.render->copy();
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    {
        PlayDriver driver(out, PlayOptions{"", kept}, engines, directories);
        const std::pair<const char*, const char*> commands[] = {
            {"getDirectories", ""},    // 1: no render yet
            {"simu send", "first"},    // 2: rewrites, a render reply
            {"simu progress", ""},     // 3: does not rewrite
            {"simu load", "second!"},  // 4: rewrites, a load reply
            {"simu history", "next"},  // 5: does not rewrite
            {"simu send", "third!!"},  // 6: rewrites, same size as before
            {"simu send", "fourth"},   // 7: rewrites, no render in the session
        };
        int number = 0;
        for (const auto& [name, arg] : commands) {
            if (number == 5) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later time stamp
            }
            if (number == 6) {
                engines.render.reset();
            }
            EXPECT_TRUE(driver.run(++number, name, arg));
        }
    }
    std::fclose(out);
    std::free(text);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kept)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Lines{"render-2.jpg", "render-2.png", "render-4.jpg", "render-6.jpg",
                            "render-6.png", "render-7.jpg"}));
    EXPECT_EQ(readFile(kept + "/render-2.jpg"), "first");
    EXPECT_EQ(readFile(kept + "/render-4.jpg"), "second!");
    EXPECT_EQ(readFile(kept + "/render-6.jpg"), "third!!");
    EXPECT_EQ(readFile(kept + "/render-7.jpg"), "fourth");
    for (const char* png : {"/render-2.png", "/render-6.png"}) {
        SCOPED_TRACE(png);
        FILE* file = std::fopen((kept + png).c_str(), "rb");
        ASSERT_NE(file, nullptr);
        const std::unique_ptr<Image> read = readPng(file);
        std::fclose(file);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getWidth(), 3u);
        EXPECT_EQ(read->getHeight(), 2u);
        ASSERT_EQ(read->getDepth(), 3u);
        EXPECT_TRUE(std::equal(render.getData(), render.getData() + 18, read->getData()));
    }
}

}  // namespace
