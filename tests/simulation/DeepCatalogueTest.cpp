#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "simulation/CatalogueFixture.h"
#include "simulation/RoomFixture.h"
#include "simulation/SimuAccess.h"
#include "support/Usage.h"

namespace {

namespace fs = std::filesystem;

// depth families nested in one another inside a pack or catalogue root.
std::string nested(const char* root, int depth) {
    std::string text = std::string("<") + root + ">";
    for (int i = 0; i < depth; ++i) {
        text += "<family flag=\"f\">";
    }
    for (int i = 0; i < depth; ++i) {
        text += "</family>";
    }
    return text + "</" + root + ">";
}

class DeepCatalogue : public CatalogueFixture {
protected:
    // createTextureXML as start-up calls it; stderr in `log`.
    void startUp() {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(simu.createTextureXML());
        log = testing::internal::GetCapturedStderr();
    }

    std::string log;
};

const std::string kCatalogue = "<textures><family flag=\"reds\" pos=\"1\" /></textures>";
const std::string kPack = "<pack><family flag=\"blues\" pos=\"2\" /></pack>";

}  // namespace

// A pack nested 30,000 deep is refused by the reader, set aside once with a
// line, and the other packs are folded in as usual; the next start finds
// nothing to refuse.
TEST_F(DeepCatalogue, SetsADeepPackAsideOnce) {
    write("textures.xml", kCatalogue);
    write("pack_deep.xml", nested("pack", 30000));
    write("pack_fine.xml", kPack);
    const support::Usage before = support::usageNow();
    startUp();
    const support::Usage after = support::usageNow();
    EXPECT_EQ(log,
              "XMLObject::parse - Error - Nested deeper than 256 levels\n"
              "Simu::createTextureXML - Error - Refused pack_deep.xml, set aside as "
              "pack_deep.xml.refused\n");
    EXPECT_EQ(files(), (std::set<std::string>{"textures.xml", "pack_deep.xml.refused"}));
    EXPECT_NE(read("textures.xml").find("flag=\"blues\""), std::string::npos);
    EXPECT_LT(after.peakMegabytes - before.peakMegabytes, 64);

    const std::string merged = read("textures.xml");
    startUp();
    EXPECT_EQ(log, "");
    EXPECT_EQ(read("textures.xml"), merged);
}

// A catalogue nested 30,000 deep is left as it is, and so are the packs,
// rather than being replaced by the packs alone.
TEST_F(DeepCatalogue, LeavesADeepCatalogueAndItsPacksAlone) {
    const std::string deep = nested("textures", 30000);
    write("textures.xml", deep);
    write("pack_fine.xml", kPack);
    startUp();
    EXPECT_EQ(log,
              "XMLObject::parse - Error - Nested deeper than 256 levels\n"
              "Simu::createTextureXML - Error - Refused textures.xml, packs kept\n");
    EXPECT_EQ(read("textures.xml"), deep);
    EXPECT_EQ(files(), (std::set<std::string>{"textures.xml", "pack_fine.xml"}));

    // Within the bound, both merge as usual.
    write("textures.xml", nested("textures", 255));
    write("pack_deep.xml", nested("pack", 255));
    startUp();
    EXPECT_EQ(log, "");
    EXPECT_EQ(files(), std::set<std::string>{"textures.xml"});
}
