/*
 * Tests metaContent and loadUiPage: the rules for reading a meta tag's content by name (attribute
 * order, quoting, letter case), and how loading takes a directory holding main.html and reports on
 * stderr when there is none or its size is not declared.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/browser/UiPage.h"

namespace {

namespace fs = std::filesystem;

TEST(UiPage, ReadsTheDeclarationsOfThePage) {
    struct Case {
        const char* html;
        const char* width;
    };
    // The name must match exactly ('widths' and 'data-name' do not). Attributes may come in either
    // order, quoted either way or unquoted, in any case. A width tag is found after other tags,
    // and a missing content or tag gives an empty string.
    const Case cases[] = {
        {R"(<meta name="width" content="800">)", "800"},
        {R"(<META NAME="width" CONTENT='640' />)", "640"},
        {R"(<meta content="1024" name="width">)", "1024"},
        {"<meta\n  name=width\n  content=320>", "320"},
        {R"(<meta name="height" content="600"><meta name="width" content="7">)", "7"},
        {R"(<meta name="widths" content="800">)", ""},
        {R"(<meta data-name="width" content="800">)", ""},
        {R"(<meta name="width">)", ""},
        {"<p>width</p>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(metaContent(c.html, "width"), c.width);
    }
}

// The first directory holding main.html is taken; its size must be declared.
TEST(UiPage, LoadsThePageOrSaysWhyNot) {
    // The pid in the name keeps test runs that happen at the same time from sharing a directory.
    const fs::path base = fs::temp_directory_path() / ("page-test-" + std::to_string(getpid()));
    fs::create_directories(base / "good");
    fs::create_directories(base / "bad");
    std::ofstream(base / "good/main.html")
        << R"(<meta name="width" content="800"><meta name="height" content="600">)";
    // Declares no usable width (800x) and no height, so this page must be refused.
    std::ofstream(base / "bad/main.html") << R"(<meta name="width" content="800x">)";

    UiPage page;
    // A directory that is missing is passed over, and the next one holding main.html is taken.
    ASSERT_TRUE(loadUiPage({(base / "missing").string(), (base / "good").string()}, page));
    EXPECT_EQ(page.directory, (base / "good").string());
    EXPECT_EQ(page.width, 800);
    EXPECT_EQ(page.height, 600);

    testing::internal::CaptureStderr();
    // bad comes first and holds main.html, so it is taken and refused without falling back to
    // good.
    EXPECT_FALSE(loadUiPage({(base / "bad").string(), (base / "good").string()}, page));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "roomtint: " + (base / "bad/main.html").string() +
                  " does not declare its width and height\n");
    testing::internal::CaptureStderr();
    // With no candidate holding main.html, the message names ui/main.html and not the paths that
    // were searched.
    EXPECT_FALSE(loadUiPage({(base / "missing").string()}, page));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "roomtint: cannot find the user interface (ui/main.html)\n");
    fs::remove_all(base);
}

// The page of the source tree declares the size the host asks for.
TEST(UiPage, FindsTheProjectsPage) {
    UiPage page;
    ASSERT_TRUE(loadUiPage({ROOMTINT_SOURCE_DIR "/ui"}, page));
    EXPECT_EQ(page.width, 800);
    EXPECT_EQ(page.height, 600);
}

}  // namespace
