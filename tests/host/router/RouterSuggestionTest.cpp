// The surface finder's commands through the router: "crea suggest" as a job
// whose reply "crea progress" hands over once, the plain commands' replies
// and their refusals.
#include <gtest/gtest.h>

#include <string>

#include "host/router/RouterFixture.h"

namespace {

using routertest::Lines;
using routertest::RouterTest;

// The shared photo attributes: a sample bedroom image found under ROOMTINT_SOURCE_DIR, with a
// region 800 wide and 600 high starting at 0,0. The suggestion reply below is expected to report
// width 800 and height 600.
const std::string kPhoto =
    "image=\"" + std::string(ROOMTINT_SOURCE_DIR) +
    "/samples/rooms/Bedroom/photo.jpg\" x=\"0\" y=\"0\" w=\"800\" h=\"600\"";

// rfind from position 0 can only match at index 0, so this tests for a prefix.
bool startsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

TEST_F(RouterTest, SuggestJobHandsItsReplyOverOnce) {
    EXPECT_STREQ(router.pollCommandOf("crea suggest"), "crea progress");
    // Two points are given: 400,150 lies inside the 800 by 600 region and -3,9 lies outside it.
    // The reply's JSON is escaped with &quot; because it travels inside an XML element.
    router.command("crea suggest", ("<suggest " + kPhoto +
                                    "><at x=\"400\" y=\"150\"/><at x=\"-3\" y=\"9\"/></suggest>")
                                       .c_str());
    waitForJob();
    // The first poll after the job ends carries the suggestion. The second gets a plain "<ACK/>",
    // so the reply is handed over once rather than repeated like a simulation's render reply.
    router.command("crea progress", "");
    router.command("crea progress", "");
    const Lines replies = take();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_TRUE(startsWith(replies[0], "set MFCobjetCrea.msg=<suggestion>{&quot;width&quot;: "
                                       "800, &quot;height&quot;: 600, &quot;surfaces&quot;: "
                                       "[{&quot;kind&quot;: &quot;wall&quot;"))
        << replies[0];
    EXPECT_NE(replies[0].find("&quot;at&quot;: [400, 150]"), std::string::npos);
    // A null just before the keepAreas key closes the answer list.
    EXPECT_NE(replies[0].find(", null], &quot;keepAreas&quot;: []}</suggestion>"),
              std::string::npos);
    EXPECT_EQ(replies[1], "set MFCobjetCrea.msg=<ACK/>");

    // An unreadable image still runs as a job. Its error arrives inside the suggestion element on
    // the next poll, not as an immediate refusal.
    router.command("crea suggest", "<suggest image=\"/nowhere.jpg\" x=\"0\" y=\"0\" w=\"8\" h=\"6\"/>");
    waitForJob();
    router.command("crea progress", "");
    const Lines missing = take();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_TRUE(startsWith(missing[0], "set MFCobjetCrea.msg=<suggestion error=\"cannot read"))
        << missing[0];
}

// Each command returns exactly one reply line on the crea channel at once, with no job and no
// poll.
TEST_F(RouterTest, SurfaceFinderCommandsAnswerAtOnce) {
    struct Case {
        const char* name;
        std::string command;
        std::string argument;
        std::string replyStart;
    };
    // The cases run in order on one router and share its state. The first liveWirePath comes
    // before any liveWire, so it gets "nothing is prepared". The later one follows "prepare a
    // live-wire", so its path starts at the prepared point 60,452, written as 60.50,452.50.
    const Case cases[] = {
        {"path before a prepared point", "crea liveWirePath", "<liveWirePath x=\"1\" y=\"2\"/>",
         "<path error=\"nothing is prepared\""},
        {"fit a floor", "crea fitQuad",
         "<fitQuad " + kPhoto +
             " kind=\"floor\"><point x=\"300\" y=\"560\"/><point x=\"500\" y=\"560\"/>"
             "<point x=\"500\" y=\"590\"/></fitQuad>",
         "<quad><point x=\""},
        {"fit an unknown kind", "crea fitQuad",
         "<fitQuad " + kPhoto + " kind=\"roof\"><point x=\"1\" y=\"1\"/></fitQuad>",
         "<quad error=\"kind must be"},
        {"fit without a photo", "crea fitQuad", "<fitQuad kind=\"wall\"/>",
         "<quad error=\"needs image, x, y, w and h\""},
        {"prepare a live-wire", "crea liveWire", "<liveWire " + kPhoto + " fromX=\"60\" fromY=\"452\"/>",
         "<ACK/>"},
        {"a path to the next corner", "crea liveWirePath",
         "<liveWirePath x=\"563\" y=\"399\" simplify=\"true\"/>", "<path><point x=\"60.50\" y=\"452.50\" />"},
        {"a box with an object", "crea keepFromBox",
         "<keepFromBox " + kPhoto + " bx=\"250\" by=\"300\" bw=\"350\" bh=\"250\"/>",
         "<outline><point x=\""},
        {"a box outside the photo", "crea keepFromBox",
         "<keepFromBox " + kPhoto + " bx=\"900\" by=\"700\" bw=\"50\" bh=\"50\"/>",
         "<outline error=\"nothing stands out in the box\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        router.command(c.command.c_str(), c.argument.c_str());
        const Lines replies = take();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_TRUE(startsWith(replies[0], "set MFCobjetCrea.msg=" + c.replyStart)) << replies[0];
    }
}

}  // namespace
