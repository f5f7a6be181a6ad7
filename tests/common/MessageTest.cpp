// Messages: held per thread while work runs ahead, printed in order later.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/ImageCodec.h"
#include "common/Message.h"

namespace {

using Lines = std::vector<std::string>;

}  // namespace

// A hold keeps its own thread's stderr lines only, nested holds keep theirs,
// and what a hold gave is printed as it came.
TEST(HeldMessages, KeepTheirThreadsLinesInOrderUntilPrinted) {
    testing::internal::CaptureStderr();
    Lines taken;
    Lines inner;
    {
        HeldMessages held;
        printLine(stderr, "first\n");
        std::thread other([] { printLine(stderr, "other thread\n"); });
        other.join();
        {
            HeldMessages nested;
            printLine(stderr, "nested\n");
            inner = nested.take();
        }
        printLine(stderr, "second\n");
        taken = held.take();
        printLine(stderr, "third\n");  // dropped with the hold
    }
    printLine(stderr, "after\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "other thread\nafter\n");
    EXPECT_EQ(inner, Lines{"nested\n"});
    EXPECT_EQ(taken, (Lines{"first\n", "second\n"}));

    testing::internal::CaptureStderr();
    printLines(taken);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first\nsecond\n");
}

// The picture libraries' own messages go through the same lines.
TEST(HeldMessages, HoldThePictureLibrariesMessages) {
    struct Case {
        const char* name;
        std::string bytes;
        bool png;
        const char* prefix;
    };
    const Case cases[] = {
        {"PNG with a broken header",
         std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + "junkjunk", true, "libpng error: "},
        {"JPEG cut after its start", std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
        std::rewind(file);
        testing::internal::CaptureStderr();
        Lines held;
        {
            HeldMessages hold;
            EXPECT_EQ(c.png ? readPng(file) : readJpeg(file), nullptr);
            held = hold.take();
        }
        std::fclose(file);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_FALSE(held.empty());
        EXPECT_EQ(held.front().rfind(c.prefix, 0), 0u) << held.front();
        EXPECT_EQ(held.front().back(), '\n');
    }
}
