// GET /xml: the page reads the texture catalogue, simulation files and
// project files, and nothing else.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "host/TestFiles.h"
#include "host/browser/Bridge.h"
#include "host/browser/BridgeFixture.h"
#include "host/router/Engines.h"
#include "support/FakeEngines.h"

namespace {

namespace fs = std::filesystem;
using hosttest::writeFile;

// No command reaches an engine here; clearing the current project succeeds.
class IdleEngines final : public support::FakeEngines {
public:
    bool creaClearCurrentProject() override { return true; }
};

// Fixture that builds a fresh tree of directories and a page under its own base for each test; the
// Bridge is only started by startBridge, so a test can write its files and links first.
class BridgeXmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty base means the tree could not be made, and every later path would be wrong, so
        // the test stops here.
        base = bridgetest::makeBase("bridge-xml", directories);
        ASSERT_FALSE(base.empty());
        // Besides the served directories this makes the page folder and an outside folder beyond
        // the root, which an escaping link targets; the space in "Room 1" makes the query encoding
        // matter.
        for (const std::string& d :
             {directories.simulations, directories.data + "/Room 1", directories.textures + "/BRK001",
              directories.root + "/projects/p1", directories.work, base + "/ui",
              base + "/outside"}) {
            fs::create_directories(d);
        }
        writeFile(base + "/ui/main.html", "page");
        page = UiPage{base + "/ui", 800, 600};
    }
    void TearDown() override {
        // The server is stopped before the tree it serves is removed.
        bridge.reset();
        // The error_code overload keeps a failed removal from throwing inside TearDown.
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    void startBridge() {
        BridgeOptions options;
        // With port 0 the bridge picks its own port, which the client reads back through port().
        options.port = 0;
        options.token = kToken;
        bridge = std::make_unique<Bridge>(engines, directories, page, options);
        ASSERT_TRUE(bridge->start());
        client = std::make_unique<httplib::Client>("127.0.0.1", bridge->port());
        // A ten-second read timeout makes a hung request fail the case instead of blocking the
        // run.
        client->set_read_timeout(10, 0);
    }

    static constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
    std::string base;
    Directories directories;
    UiPage page;
    IdleEngines engines;
    std::unique_ptr<Bridge> bridge;
    std::unique_ptr<httplib::Client> client;
};

}  // namespace

// Each of the four directories serves its XML files as stored, with the
// charset of their bytes; what lies outside, is no regular file, is no XML
// file or is asked for by a path that is not plain is refused.
TEST_F(BridgeXmlTest, ServesXmlFilesOfItsFourDirectoriesOnly) {
    // The catalogue holds a two-byte UTF-8 sequence and the simulation single high bytes that are
    // not UTF-8, so the two are expected back with different charsets.
    const std::string catalogue = "<textures><family label=\"Rott\xc3\xb6ne\" /></textures>";
    const std::string latin1 = "<simu room=\"Salle \xe9t\xe9\" history=\"0\" ></simu>";
    const std::string& root = directories.root;
    writeFile(directories.textures + "/textures.xml", catalogue);
    writeFile(directories.textures + "/BRK001/BRK001.xml", "<t version=\"1.1\" />");
    // A non-XML file inside a served directory, expected to be refused with 403.
    writeFile(directories.textures + "/BRK001/BRK001.png", "\x89PNG");
    writeFile(directories.simulations + "/mine.xml", latin1);
    writeFile(root + "/projects/p1/project.xml", "<project />");
    // This file is only reachable through the "../data/secret.xml" name, which must be refused
    // before anything is read.
    writeFile(directories.data + "/secret.xml", "<secret />");
    writeFile(directories.data + "/Room 1/groups.xml", "<groups>\n</groups>\n");
    writeFile(base + "/outside/secret.xml", "<secret />");
    // Both links below point into served directories, yet they are refused with 403: a link must
    // resolve inside the directory it was asked through.
    fs::create_symlink(base + "/outside/secret.xml", directories.textures + "/link.xml");
    fs::create_symlink(directories.textures + "/textures.xml",
                       directories.simulations + "/across.xml");
    fs::create_symlink(directories.simulations + "/mine.xml", directories.textures + "/inward.xml");
    // A directory whose name ends in .xml checks that only regular files are served.
    fs::create_directory(directories.textures + "/folder.xml");
    startBridge();
    struct Case {
        const char* dir;
        std::string name;
        int status;
        std::string body;
        const char* type;
    };
    const char* kUtf8 = "application/xml; charset=utf-8";
    const char* kLatin1 = "application/xml; charset=iso-8859-1";
    // 200 serves the file, 403 marks an existing path that is refused, 404 a name that does not
    // exist there, and 400 a dir that is not served (such as work or empty) or a name with dot
    // segments, doubled or leading slashes, backslashes or nothing.
    const Case cases[] = {
        {"textures", "textures.xml", 200, catalogue, kUtf8},
        {"textures", "BRK001/BRK001.xml", 200, "<t version=\"1.1\" />", kUtf8},
        {"simulations", "mine.xml", 200, latin1, kLatin1},
        {"projects", "p1/project.xml", 200, "<project />", kUtf8},
        {"textures", "inward.xml", 403, "", nullptr},  // a link into another directory
        {"simulations", "across.xml", 403, "", nullptr},
        {"textures", "link.xml", 403, "", nullptr},  // a link out of the root
        {"textures", "folder.xml", 403, "", nullptr},
        {"textures", "BRK001/BRK001.png", 403, "", nullptr},
        {"textures", "missing.xml", 404, "", nullptr},
        {"simulations", "BRK001/BRK001.xml", 404, "", nullptr},
        {"textures", "../data/secret.xml", 400, "", nullptr},
        {"textures", "BRK001/../textures.xml", 400, "", nullptr},
        {"textures", "./textures.xml", 400, "", nullptr},
        {"textures", "BRK001//BRK001.xml", 400, "", nullptr},
        {"textures", "/etc/textures.xml", 400, "", nullptr},
        {"textures", "BRK001\\BRK001.xml", 400, "", nullptr},
        {"textures", "", 400, "", nullptr},
        {"data", "Room 1/groups.xml", 200, "<groups>\n</groups>\n", kUtf8},
        {"data", "Room 1/mask/mask0.png", 403, "", nullptr},
        {"work", "secret.xml", 400, "", nullptr},
        {"", "textures.xml", 400, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " " + c.name);
        // Both parameters are encoded, so spaces, backslashes and slashes reach the bridge
        // unchanged.
        const std::string query = "/xml?token=" + std::string(kToken) +
                                  "&dir=" + hosttest::encodedForQuery(c.dir) +
                                  "&name=" + hosttest::encodedForQuery(c.name);
        const httplib::Result res = client->Get(query.c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // A non-null type marks a served case; for refusals only the body is checked, so no
        // refusal leaks the secret files' text.
        if (c.type != nullptr) {
            EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
            EXPECT_EQ(res->body, c.body);
        } else {
            EXPECT_EQ(res->body.find("secret"), std::string::npos);
        }
    }
    // The query parameters alone do not do: the token is still needed.
    const httplib::Result bare = client->Get("/xml?dir=textures&name=textures.xml");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 403);
    // The page's configuration file is served beside its scripts.
    writeFile(base + "/ui/categories.json", "{\"categories\": []}");
    // The page's static files also need the token in their query.
    const httplib::Result json =
        client->Get(("/ui/categories.json?token=" + std::string(kToken)).c_str());
    ASSERT_TRUE(json);
    EXPECT_EQ(json->status, 200);
    EXPECT_EQ(json->get_header_value("Content-Type"), "application/json; charset=utf-8");
}
