// The router's command table on the command thread: every command's reply,
// channel and engine call.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/router/RouterFixture.h"

namespace {

using routertest::kDirectories;
using routertest::FakeEngines;
using routertest::Lines;
using routertest::RecordingPlayer;
using routertest::RouterTest;

// Every command of the table run on the command thread: what reaches the
// player and the engine. The area holds "getRoomList(before)[]" first, so
// the calls show which commands empty it before the engine writes.
TEST_F(RouterTest, AnswersEveryCommandOnItsChannel) {
    // events are the lines the player records; calls are the fake engine's calls, each followed in
    // brackets by what the area held when the engine wrote.
    struct Case {
        const char* name;
        const char* arg;
        Lines events;
        Lines calls;
    };
    // The seeding at 760 runs roomList with "before" on an empty area, recording
    // "getRoomList(before)[]". A command that leaves the area alone shows that text in brackets,
    // as "simu list" does. One that empties it first shows "[]", as "simu load" does.
    const std::string before = "[getRoomList(before)[]]";
    // "exec" sends nothing and calls nothing. "getDirectories" sends one set per directory of
    // kDirectories, then an ACK on the crea channel. The progress polls print the fake values with
    // six decimals.
    const Case cases[] = {
        {"quit", "", {"quit"}, {}},
        {"exec", "x", {}, {}},
        {"link", "https://example.org/a b", {"link https://example.org/a b"}, {}},
        {"crea new image", "", {"picture"}, {}},
        {"trace", "hello", {"trace hello"}, {}},
        {"simu progress", "", {"set MFCobjetSimu.msg=<progress>12.500000</progress>"}, {}},
        {"simu load",
         "S1",
         {"set MFCobjetSimu.msg=loadHistory(S1,false)[]"},
         {"loadHistory(S1,false)[]"}},
        {"simu load init",
         "R1",
         {"set MFCobjetSimu.msg=loadHistory(R1,true)[]"},
         {"loadHistory(R1,true)[]"}},
        {"simu save", "<save/>", {"set MFCobjetSimu.msg=saveHistory(<save/>)[]"}, {"saveHistory(<save/>)[]"}},
        {"simu list",
         "open",
         {"set MFCobjetSimu.msg=getSimuList(open)" + before},
         {"getSimuList(open)" + before}},
        {"simu roomList",
         "custom",
         {"set MFCobjetSimu.msg=getRoomList(custom)" + before},
         {"getRoomList(custom)" + before}},
        {"simu delete",
         "S2",
         {"set MFCobjetSimu.msg=deleteHistory(S2,true)" + before},
         {"deleteHistory(S2,true)" + before}},
        {"delete room",
         "R2",
         {"set MFCobjetSimu.msg=deleteRoom(R2)" + before},
         {"deleteRoom(R2)" + before}},
        {"crea progress", "", {"set MFCobjetCrea.msg=<progress>33.250000</progress>"}, {}},
        {"crea save", "<p/>", {"set MFCobjetCrea.msg=<ACK/>"}, {"save(<p/>)"}},
        {"crea list",
         "x",
         {"set MFCobjetCrea.msg=getCreaList(x)" + before},
         {"getCreaList(x)" + before}},
        {"crea thumb",
         "<t/>",
         {"set MFCobjetCrea.msg=createThumb(<t/>,120,90)" + before},
         {"createThumb(<t/>,120,90)" + before}},
        {"crea copyImage", "/p.jpg", {"set MFCobjetCrea.msg=<ACK/>"}, {"copyPicture(/p.jpg)"}},
        {"crea delete", "p", {"set MFCobjetCrea.msg=<ACK/>"}, {"deleteProject(p)"}},
        {"crea clear", "", {"set MFCobjetCrea.msg=<ACK/>"}, {"clearCurrentProject()"}},
        {"crea getCopyright",
         "",
         {"set MFCobjetCrea.msg=<COPYRIGHT_ACCEPTED>0</COPYRIGHT_ACCEPTED>"},
         {"getCopyrightAccepted()"}},
        {"crea setCopyright", "", {"set MFCobjetCrea.msg=<ACK/>"}, {"setCopyrightAccepted()"}},
        {"getDirectories",
         "",
         {"set gRootDirectory=/r", "set gSimuDirectory=/r/simulations",
          "set gDataDirectory=/r/data", "set gTextureDirectory=/r/textures",
          "set gProjectsDirectory=/r/projects", "set gCurrentProjectDirectory=/r/current_project",
          "set MFCobjetCrea.msg=<ACK/>"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh player, fresh engines and a fresh router, so no case sees
        // another's area, job, calls or events.
        RecordingPlayer casePlayer;
        FakeEngines caseEngines;
        // These values make the polls print 12.500000 and 33.250000.
        caseEngines.progress = 12.5f;
        caseEngines.creaProgress = 33.25f;
        Router caseRouter(casePlayer, caseEngines, kDirectories);
        caseRouter.command("simu roomList", "before");
        // Drop the seeding reply and call so only the tested command's output is compared.
        casePlayer.events.clear();
        caseEngines.takeCalls();

        caseRouter.command(c.name, c.arg);
        EXPECT_EQ(casePlayer.events, c.events);
        EXPECT_EQ(caseEngines.takeCalls(), c.calls);
        // None of these table commands is a job, so none has a progress poll.
        EXPECT_EQ(caseRouter.pollCommandOf(c.name), nullptr);
    }
}

TEST_F(RouterTest, GetTmpDirExpandsTheTemporaryDirectory) {
    struct Case {
        const char* label;
        const char* value;  // null: TMPDIR unset
        Lines events;
    };
    // The value is copied into a string because the pointer getenv returns may not stay valid once
    // setenv or unsetenv change the environment. It is restored at 798 so later tests see TMPDIR
    // as it was.
    const char* saved = std::getenv("TMPDIR");
    const std::string savedValue = saved != nullptr ? saved : "";
    // These two lengths are the boundary the cases check: 1023 characters come back whole, while
    // 1024 produce no event at all.
    const std::string longest(1023, 'd');
    const std::string tooLong(1024, 'd');
    // Unset and empty values both fall back to /tmp. A set value is sent as given, trailing slash
    // included.
    const Case cases[] = {
        {"unset", nullptr, {"set tmpDir=/tmp"}},
        {"empty", "", {"set tmpDir=/tmp"}},
        {"set", "/var/tmp/", {"set tmpDir=/var/tmp/"}},
        {"fills the buffer", longest.c_str(), {"set tmpDir=" + longest}},
        {"too long: nothing", tooLong.c_str(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.value == nullptr) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", c.value, 1);
        }
        // Each case runs on the shared router, so the value set just above is what this call
        // reads.
        router.command("getTmpDir", "");
        EXPECT_EQ(take(), c.events);
    }
    // The environment is restored by hand, so an assertion that stops the test early would skip
    // this.
    if (saved != nullptr) {
        setenv("TMPDIR", savedValue.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

// Any name that differs from a table entry by case, spacing, a suffix or a missing word is
// unknown. It gets the crea ACK, calls no engine and has no poll.
TEST_F(RouterTest, NearMissNamesAreAcknowledgedOnCrea) {
    const char* const names[] = {
        "Quit",
        "QUIT",
        "quit ",
        " quit",
        "quitx",
        "quit\t",
        "getdirectories",
        "getDirectories ",
        "getTmpDir2",
        "simu Progress",
        "simu progress ",
        "simu  send",
        "simu sendx",
        "simu history ",
        "simu load init ",
        "simu loadinit",
        "Simu list",
        "delete  room",
        "delete room ",
        "crea new Image",
        "crea new image ",
        "trace ",
        "link ",
        "exec ",
        "",
        "simu",
        "crea",
        "crea Progress",
        "crea progress ",
        "crea create ",
        "Crea create",
        "crea  create",
        "crea getcopyright",
        "crea setCopyright ",
        "crea copyimage",
        "crea lists",
    };
    for (const char* name : names) {
        SCOPED_TRACE(std::string("\"") + name + "\"");
        router.command(name, "arg");
        // The ACK is the same for every unknown name, so the host never sees an error reply for
        // them.
        EXPECT_EQ(take(), Lines{"set MFCobjetCrea.msg=<ACK/>"});
        EXPECT_TRUE(engines.takeCalls().empty());
        EXPECT_EQ(router.pollCommandOf(name), nullptr);
    }
    // A null name and argument are answered like an unknown name.
    router.command(nullptr, nullptr);
    EXPECT_EQ(take(), Lines{"set MFCobjetCrea.msg=<ACK/>"});
}
}  // namespace
