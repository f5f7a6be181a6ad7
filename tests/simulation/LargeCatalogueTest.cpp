// The catalogue merge at scale: packs of thousands of entries give exactly
// what the entry-by-entry rule gives, and a pack that would make the catalogue
// larger than the bridge serves is set aside with the catalogue left as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/NumberText.h"
#include "common/XMLObject.h"
#include "simulation/CatalogueFixture.h"

namespace {

// The merge rule entry by entry, as plainly as it reads: for each child s of
// source, the first child t of target of its name with an equal non-empty
// "flag" or "label" takes s's children; otherwise a copy of s goes after the
// last child whose non-empty "pos" is not greater than s's (first when none,
// or when s has no "pos").
void mergePlainly(XMLObject& target, const XMLObject& source) {
    for (unsigned i = 0; i < source.getChildCount(); ++i) {
        const XMLObject* s = source.getChild(i);
        const std::string flag = s->getAttribute("flag");
        const std::string label = s->getAttribute("label");
        const std::string pos = s->getAttribute("pos");
        const float p = readStandardFloat(pos);
        unsigned insertAt = 0;
        bool found = false;
        for (unsigned k = 0; k < target.getChildCount() && !found; ++k) {
            XMLObject* t = target.getChild(k);
            if (t->getName() == s->getName() &&
                ((!flag.empty() && flag == t->getAttribute("flag")) ||
                 (!label.empty() && label == t->getAttribute("label")))) {
                mergePlainly(*t, *s);
                found = true;
            } else if (!pos.empty()) {
                const std::string siblingPos = t->getAttribute("pos");
                if (!siblingPos.empty() && readStandardFloat(siblingPos) <= p) {
                    insertAt = k + 1;
                }
            }
        }
        if (!found) {
            target.insertChild(s, insertAt);
        }
    }
}

// A random element of few names, flags, labels and positions, so that
// matches, repeats within one source and equal positions are frequent.
void addRandomChildren(XMLObject& parent, std::mt19937& random, int count, int depth) {
    static const char* const kNames[] = {"category", "texture"};
    static const char* const kPositions[] = {"", "", "1", "2", "2.0", "3", "-0", "0",
                                             "x", "nan", "1e3", "-1"};
    for (int i = 0; i < count; ++i) {
        XMLObject* child = parent.addChild(kNames[random() % 2]);
        if (random() % 3 != 0) {
            child->setAttribute("flag", std::to_string(random() % 6).c_str());
        }
        if (random() % 3 == 0) {
            child->setAttribute("label", ("L" + std::to_string(random() % 4)).c_str());
        }
        const char* pos = kPositions[random() % std::size(kPositions)];
        if (*pos != '\0') {
            child->setAttribute("pos", pos);
        }
        child->setAttribute("n", std::to_string(i).c_str());
        if (depth > 1) {
            addRandomChildren(*child, random, static_cast<int>(random() % 5), depth - 1);
        }
    }
}

class LargeCatalogue : public CatalogueFixture {};

TEST_F(LargeCatalogue, MergeGivesWhatTheEntryByEntryRuleGives) {
    std::mt19937 random(7);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        XMLObject target;
        XMLObject source;
        target.addChild("textures");
        source.addChild("pack");
        addRandomChildren(target, random, static_cast<int>(random() % 30), 3);
        addRandomChildren(source, random, static_cast<int>(random() % 30), 3);
        XMLObject expected;
        ASSERT_TRUE(expected.loadFromBuffer(target.toString().c_str()));
        mergePlainly(expected, source);
        simu.buildTextureXML(target, source);
        ASSERT_EQ(target.toString(), expected.toString());
    }
}

// Thousands of entries into one family, with positions in and out of order:
// the same order as the rule gives one entry at a time.
TEST_F(LargeCatalogue, ThousandsOfEntriesIntoOneFamilyKeepTheRuleOrder) {
    std::mt19937 random(11);
    XMLObject target;
    XMLObject source;
    target.addChild("textures");
    source.addChild("pack");
    XMLObject* family = target.addChild("category");
    family->setAttribute("flag", "wood");
    XMLObject* packFamily = source.addChild("category");
    packFamily->setAttribute("flag", "wood");
    for (int i = 0; i < 300; ++i) {
        XMLObject* t = family->addChild("texture");
        t->setAttribute("flag", ("old" + std::to_string(i)).c_str());
        t->setAttribute("pos", std::to_string(i * 4).c_str());
    }
    std::set<int> ids;
    for (int i = 0; i < 1500; ++i) {
        XMLObject* t = packFamily->addChild("texture");
        // Every tenth entry repeats one before it (merged into its copy).
        const int id = i % 10 == 9 ? *ids.lower_bound(static_cast<int>(random() % i)) : i;
        ids.insert(id);
        t->setAttribute("flag", ("new" + std::to_string(id)).c_str());
        t->setAttribute("pos", std::to_string(random() % 1500).c_str());
        t->addChild("size")->setAttribute("n", std::to_string(i).c_str());
    }
    XMLObject expected;
    ASSERT_TRUE(expected.loadFromBuffer(target.toString().c_str()));
    mergePlainly(expected, source);
    simu.buildTextureXML(target, source);
    EXPECT_EQ(target.findChild("category")->getChildCount(), 300u + ids.size());
    EXPECT_EQ(target.toString(), expected.toString());
}

// A pack that would take the catalogue past the most the bridge serves of
// one XML file is set aside whole with a line; the catalogue keeps what it
// had, and the packs that fit are merged.
TEST_F(LargeCatalogue, PackMakingTheCatalogueTooLargeIsSetAside) {
    const std::string catalogue =
        "<?xml version=\"1.0\" ?>\r\n<textures>\r\n\t<category flag=\"wood\" />\r\n</textures>";
    write("textures.xml", catalogue);
    std::string big = "<pack><category flag=\"wood\">";
    const std::string entry = "<texture flag=\"t0000000\" note=\"" + std::string(4000, 'x') + "\" />";
    for (std::size_t i = 0; big.size() < XMLObject::kMaxDocumentBytes; ++i) {
        std::string one = entry;
        const std::string number = std::to_string(i);
        one.replace(23 - number.size(), number.size(), number);
        big += one;
    }
    big += "</category></pack>";
    write("pack_big.xml", big);
    write("pack_small.xml", "<pack><category flag=\"wood\"><texture flag=\"oak\" /></category></pack>");

    testing::internal::CaptureStderr();
    EXPECT_TRUE(simu.createTextureXML());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Simu::createTextureXML - Error - Refused pack_big.xml: the catalogue would be "
              "larger than 16777216 bytes, set aside as pack_big.xml.refused\n");
    EXPECT_EQ(read("textures.xml"),
              "<?xml version=\"1.0\" ?>\r\n<textures>\r\n\t<category flag=\"wood\">\r\n"
              "\t\t<texture flag=\"oak\" />\r\n\t</category>\r\n</textures>");
    EXPECT_EQ(files(), (std::set<std::string>{"textures.xml", "pack_big.xml.refused"}));
    EXPECT_EQ(read("pack_big.xml.refused"), big);

    // At the next start nothing is tried again.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(simu.createTextureXML());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
