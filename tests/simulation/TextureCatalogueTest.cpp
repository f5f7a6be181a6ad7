/*
 * Exercises the merge that folds pack files from the texture directory into the textures.xml
 * catalogue, through the SimuAccess calls createTextureXML and buildTextureXML. Each test plants
 * files with the fixture's write, runs the merge, then compares the catalogue byte for byte and
 * the directory listing from files(), which shows which packs were consumed and deleted. The
 * file-level tests cover which names count as packs, the written layout, and how links, FIFOs and
 * directories are refused. The last test drives buildTextureXML directly on in-memory objects to
 * pin down matching and placement.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/XMLObject.h"
#include "simulation/CatalogueFixture.h"
#include "simulation/RoomFixture.h"
#include "simulation/SimuAccess.h"
#include "support/Planted.h"

namespace {

namespace fs = std::filesystem;

// Lines joined with CR LF, none after the last: the layout of a written catalogue.
std::string lines(const std::vector<std::string>& all) {
    std::string text;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // For {"a", "b"} this yields "a\r\nb"; an empty list yields an empty string.
        text += all[i] + (i + 1 < all.size() ? "\r\n" : "");
    }
    return text;
}

// Adds nothing to CatalogueFixture; the tests below use its write, read, files, fx and simu
// members.
class SimuTextureCatalogue : public CatalogueFixture {};

// Already in the written layout, so after a merge the whole file can be compared with an expected
// text built by the same helper.
const std::string kCatalogue = lines({
    "<?xml version=\"1.0\" ?>",
    "<textures version=\"2\">",
    "\t<category flag=\"wood\" label=\"Wood\" pos=\"1\">",
    "\t\t<texture flag=\"oak\" pos=\"1\" />",
    "\t\t<texture flag=\"pine\" pos=\"3\" />",
    "\t</category>",
    "\t<category flag=\"metal\" label=\"Metals\" pos=\"5\" />",
    "</textures>",
});

TEST_F(SimuTextureCatalogue, FoldsPacksIntoTheCatalogueByEntryAndPosition) {
    write("textures.xml", kCatalogue);
    write("pack_a.xml",
          "<pack>\n"
          "<category flag=\"wood\" label=\"Other\" pos=\"9\" extra=\"x\">\n"
          "  <texture flag=\"ash\" pos=\"2\" />\n"
          "  <texture flag=\"birch\" pos=\"3\" />\n"
          "  <texture flag=\"elm\" pos=\"5\" />\n"
          "  <texture flag=\"yew\" />\n"
          "</category>\n"
          "<category label=\"Metals\"><texture flag=\"steel\" pos=\"1\" /></category>\n"
          "<category flag=\"stone\" pos=\"2\"><texture flag=\"granite\" /></category>\n"
          "</pack>\n");
    write("pack_b.xml",
          "<pack><category flag=\"stone\"><texture flag=\"marble\" /></category></pack>");
    // Read once although two files are listed as "pack_g".
    write("pack_g.xml", "<pack><extra name=\"g\" /></pack>");
    write("pack_g.v2.xml", "<pack><other /></pack>");
    // Not packs, or packs that cannot be read: merged never, deleted never.
    write("Pack_c.xml", "<pack><c /></pack>");
    write("PACK_d.xml", "<pack><d /></pack>");
    write("pack_e.v2.xml", "<pack><e /></pack>");
    write("pack_f.xml", "");
    write("pack_h.txt", "<pack><h /></pack>");

    EXPECT_TRUE(simu.createTextureXML());
    // wood matches by flag, so the target keeps label Wood and pos 1 and drops the pack's label,
    // pos and extra. ash (2) lands after oak (1), birch (3) after pine (3), elm (5) last, and yew,
    // without pos, first. The flagless Metals category joins metal by label, stone (2) goes
    // between wood (1) and metal (5), and marble preceding granite shows pack_a was merged before
    // pack_b.
    EXPECT_EQ(read("textures.xml"), lines({
                                        "<?xml version=\"1.0\" ?>",
                                        "<textures version=\"2\">",
                                        "\t<extra name=\"g\" />",
                                        "\t<category flag=\"wood\" label=\"Wood\" pos=\"1\">",
                                        "\t\t<texture flag=\"yew\" />",
                                        "\t\t<texture flag=\"oak\" pos=\"1\" />",
                                        "\t\t<texture flag=\"ash\" pos=\"2\" />",
                                        "\t\t<texture flag=\"pine\" pos=\"3\" />",
                                        "\t\t<texture flag=\"birch\" pos=\"3\" />",
                                        "\t\t<texture flag=\"elm\" pos=\"5\" />",
                                        "\t</category>",
                                        "\t<category flag=\"stone\" pos=\"2\">",
                                        "\t\t<texture flag=\"marble\" />",
                                        "\t\t<texture flag=\"granite\" />",
                                        "\t</category>",
                                        "\t<category flag=\"metal\" label=\"Metals\" pos=\"5\">",
                                        "\t\t<texture flag=\"steel\" pos=\"1\" />",
                                        "\t</category>",
                                        "</textures>",
                                    }));
    // Merged packs are deleted; names with a second dot, wrongly cased names, the empty pack_f and
    // the .txt file all remain.
    EXPECT_EQ(files(),
              (std::set<std::string>{"textures.xml", "pack_g.v2.xml", "Pack_c.xml", "PACK_d.xml",
                                     "pack_e.v2.xml", "pack_f.xml", "pack_h.txt"}));
}

TEST_F(SimuTextureCatalogue, LeavesTheCatalogueAloneWithoutPacks) {
    const std::string original = "<textures>\n  <category flag=\"a\"/>\n</textures>\n\n";
    write("textures.xml", original);
    write("Pack_c.xml", "<pack><c /></pack>");
    write("pack_f.xml", "");
    EXPECT_TRUE(simu.createTextureXML());
    // Nothing was merged, so the file keeps its LF endings and trailing blank line rather than
    // being rewritten in the CR LF layout.
    EXPECT_EQ(read("textures.xml"), original);
    EXPECT_EQ(files(), (std::set<std::string>{"textures.xml", "Pack_c.xml", "pack_f.xml"}));
}

TEST_F(SimuTextureCatalogue, KeepsPacksWhenTheCatalogueCannotBeWritten) {
    // A directory in the catalogue's place can be neither read nor replaced.
    fs::create_directory(fx.textureDir + "/textures.xml");
    write("pack_a.xml", "<pack><category flag=\"a\" /></pack>");
    // The merge still reports success, and the pack stays because its content had nowhere to go.
    EXPECT_TRUE(simu.createTextureXML());
    EXPECT_TRUE(fs::is_directory(fx.textureDir + "/textures.xml"));
    EXPECT_EQ(files(), (std::set<std::string>{"textures.xml", "pack_a.xml"}));
}

// Packs arrive from outside: whatever is planted beside them, the merge
// never writes through a link, never reads a link or a FIFO as the
// catalogue, and never blocks; what it cannot merge stays for later.
TEST_F(SimuTextureCatalogue, PlantedLinksAndFifosNeverTakeTheMergeOutside) {
    const support::OutsideFile outside{fx.root + "/outside.xml", "<secret />"};
    RoomFixture::writeText(outside.path, outside.content);
    const std::string pack = "<pack><category flag=\"a\" /></pack>";

    // Links at the names a merge could write beside the catalogue.
    write("textures.xml", kCatalogue);
    write("pack_a.xml", pack);
    for (const char* name : {"textures.xml.new", "textures.xml.tmp", "textures.new"}) {
        support::plantLink(fx.textureDir + "/" + name, outside.path);
    }
    EXPECT_TRUE(simu.createTextureXML());
    EXPECT_TRUE(outside.untouched());
    EXPECT_NE(read("textures.xml").find("flag=\"a\""), std::string::npos);
    // pack_a is gone, so it was merged, yet each planted link survives and the outside file kept
    // its content: the new catalogue was not written through any of these names.
    EXPECT_EQ(files(), (std::set<std::string>{"textures.xml", "textures.xml.new",
                                              "textures.xml.tmp", "textures.new"}));
    for (const char* name : {"textures.xml.new", "textures.xml.tmp", "textures.new"}) {
        EXPECT_TRUE(support::isLink(fx.textureDir + "/" + name)) << name;
        // Removed so that the next stage has only the catalogue's own name planted.
        fs::remove(fx.textureDir + "/" + name);
    }

    // A link or a FIFO in the catalogue's place: nothing is read, written or merged.
    write("pack_a.xml", pack);
    support::plantLink(fx.textureDir + "/textures.xml", outside.path);
    EXPECT_TRUE(simu.createTextureXML());
    EXPECT_TRUE(outside.untouched());
    EXPECT_TRUE(support::isLink(fx.textureDir + "/textures.xml"));
    // A catalogue that cannot be read leaves the pack in place for a later merge.
    EXPECT_EQ(files(), (std::set<std::string>{"textures.xml", "pack_a.xml"}));
    ASSERT_TRUE(support::plantFifo(fx.textureDir + "/textures.xml"));
    // Returning at all shows the FIFO was not opened in a way that waits for a writer.
    EXPECT_TRUE(simu.createTextureXML());
    EXPECT_EQ(files(), (std::set<std::string>{"textures.xml", "pack_a.xml"}));

    // A FIFO among the packs is passed over with a line; the others merge.
    fs::remove(fx.textureDir + "/textures.xml");
    write("textures.xml", kCatalogue);
    ASSERT_TRUE(support::plantFifo(fx.textureDir + "/pack_b.xml"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(simu.createTextureXML());
    // Exactly one line reaches stderr, naming the FIFO pack and the reason.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "openForReading - Error - Not a regular file: " + fx.textureDir + "/pack_b.xml\n");
    EXPECT_NE(read("textures.xml").find("flag=\"a\""), std::string::npos);
    // pack_a was merged and deleted, while the FIFO pack_b is left in place.
    EXPECT_EQ(files(), (std::set<std::string>{"textures.xml", "pack_b.xml"}));
}

TEST_F(SimuTextureCatalogue, MissingCatalogueBecomesTheDeclarationAlone) {
    write("pack_a.xml", "<pack><category flag=\"a\" /></pack>");
    EXPECT_TRUE(simu.createTextureXML());
    // With no catalogue the result holds only the declaration, not pack_a's category, yet pack_a
    // is still deleted.
    EXPECT_EQ(read("textures.xml"), "<?xml version=\"1.0\" ?>\r\n");
    EXPECT_EQ(files(), std::set<std::string>{"textures.xml"});
}

TEST_F(SimuTextureCatalogue, MergesByFlagThenLabelAndPlacesByPosition) {
    struct Case {
        const char* name;
        const char* target;
        const char* source;
        const char* expected;  // the target's children, serialised
    };
    // A source child matches a target child of the same element name with the same non-empty flag
    // or, when flags differ, the same label; the match receives the source's children and keeps
    // its own attributes. Otherwise the child goes after the last sibling whose pos is not
    // greater, comparing numbers (2 equals 2.0) and skipping siblings without pos: in 1, 9, 0 a
    // new pos 5 follows the 0 at the end. With no such sibling it goes first.
    const Case cases[] = {
        {"same flag merges, target keeps its attributes", "<t><e flag=\"1\" a=\"x\" /></t>",
         "<s><e flag=\"1\" a=\"y\"><c /></e></s>", "<e flag=\"1\" a=\"x\"><c /></e>"},
        {"same flag, other element name: inserted", "<t><e flag=\"1\" /></t>",
         "<s><f flag=\"1\" /></s>", "<f flag=\"1\" /><e flag=\"1\" />"},
        {"label decides when the flags differ", "<t><e flag=\"1\" label=\"L\" /></t>",
         "<s><e flag=\"2\" label=\"L\"><c /></e></s>", "<e flag=\"1\" label=\"L\"><c /></e>"},
        {"empty flag and label never match", "<t><e /></t>", "<s><e /></s>", "<e /><e />"},
        {"equal pos goes after", "<t><e pos=\"2\" /><e pos=\"2.0\" /><e pos=\"3\" /></t>",
         "<s><n pos=\"2\" /></s>",
         "<e pos=\"2\" /><e pos=\"2.0\" /><n pos=\"2\" /><e pos=\"3\" />"},
        {"after the last not greater, by index",
         "<t><e pos=\"1\" /><e pos=\"9\" /><e pos=\"0\" /></t>", "<s><n pos=\"5\" /></s>",
         "<e pos=\"1\" /><e pos=\"9\" /><e pos=\"0\" /><n pos=\"5\" />"},
        {"siblings without pos are passed over", "<t><e /><e pos=\"1\" /><e /></t>",
         "<s><n pos=\"1\" /></s>", "<e /><e pos=\"1\" /><n pos=\"1\" /><e />"},
        {"smallest pos goes first", "<t><e pos=\"1\" /></t>", "<s><n pos=\"0.5\" /></s>",
         "<n pos=\"0.5\" /><e pos=\"1\" />"},
        {"into an empty target", "<t />", "<s><n><c /></n></s>", "<n><c /></n>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XMLObject target;
        XMLObject source;
        ASSERT_TRUE(target.loadFromBuffer(c.target));
        ASSERT_TRUE(source.loadFromBuffer(c.source));
        // Works on target in place; the loop below then reads target's children.
        simu.buildTextureXML(target, source);
        std::string children;
        for (unsigned i = 0; i < target.getChildCount(); ++i) {
            // The layout's line ends and indentation are left out.
            for (char ch : target.getChild(i)->toString()) {
                if (ch != '\r' && ch != '\n' && ch != '\t') {
                    children += ch;
                }
            }
        }
        EXPECT_EQ(children, c.expected);
    }
}

}  // namespace
