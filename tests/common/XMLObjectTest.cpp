// The XML reader and writer: parsing, escapes, depth and size limits, round trips.
// Over 450 lines: reader and writer cases are kept side by side for the round trips.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/XMLObject.h"
#include "common/XmlText.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

// A root without a parent starts its output with this declaration and CR LF; an element with no
// name writes nothing more, as the fresh object below shows.
const std::string kDecl = "<?xml version=\"1.0\" ?>\r\n";

using support::writeFile;

// Loading must succeed; the result is what the writer makes of the tree, so each case shows what
// the reader kept.
std::string parsedAndWritten(const std::string& input) {
    XMLObject root;
    EXPECT_TRUE(root.loadFromBuffer(input.c_str()));
    return root.toString();
}

// A create-request-like document; with readBack, each text carries the tabs
// that writing it at its depth adds when the file is read again.
void buildRequest(XMLObject& root, bool readBack) {
    // On an unnamed root the first addChild names the root itself instead of adding a child, as
    // emptyRoot shows; the attributes that follow go on that root.
    root.addChild("create-request");
    root.setAttribute("name", "Kitchen 2");
    root.setAttribute("image", "C:/photos/kitchen.jpg");
    root.setAttribute("width", "800");
    root.setAttribute("height", "600");
    root.setAttribute("rotate", "0");
    XMLObject* note = root.addChild("note");
    // The writer puts one tab per depth level after a text, before its end tag, and the reader
    // keeps them, so the read-back tree expects one tab for the note at depth 1 and three for the
    // label at depth 3.
    note->setText(readBack ? "north wall & window\t" : "north wall & window");
    XMLObject* curves = root.addChild("curves");
    const char* sets[] = {"inclusion-curves", "exclusion-curves", "mat-curves"};
    for (int set = 0; set < 3; ++set) {
        XMLObject* list = curves->addChild(sets[set]);
        // The sets get 2, 3 and 4 curves, so mat-curves ends with four, as checked after the file
        // round trip.
        for (int c = 0; c < set + 2; ++c) {
            XMLObject* curve = list->addChild("curve");
            curve->setAttribute("group", std::to_string(c - 1).c_str());
            curve->setAttribute("blur", "1.5");
            for (int p = 0; p < 4; ++p) {
                XMLObject* point = curve->addChild("point");
                point->setAttribute("x", std::to_string(10.5 * (p + c)).c_str());
                point->setAttribute("y", std::to_string(20 * p + set).c_str());
            }
        }
    }
    curves->findChild("exclusion-curves")->addChild("label")->setText(readBack ? "x\t\t\t" : "x");
    // A child with neither text nor children is written self-closing.
    root.addChild("empty");
}

}  // namespace

TEST(XMLObject, WritesTheFixedLayout) {
    XMLObject fresh;
    EXPECT_EQ(fresh.toString(), kDecl);

    XMLObject emptyRoot;
    emptyRoot.addChild("room");
    EXPECT_EQ(emptyRoot.toString(), kDecl + "<room />\r\n");

    XMLObject root;
    root.addChild("r");
    root.setAttribute("a", "1<&\"");
    XMLObject* inner = root.addChild("c");
    inner->addChild("g")->setText("t");
    inner->addChild("e");
    root.addChild("");  // an unnamed child writes nothing
    XMLObject* both = root.addChild("both");
    // With both text and a child, only the text is written, so the reread element has no children.
    both->setText("only text");
    both->addChild("hidden");
    // Inner lines carry one tab per depth and each text is followed by its element's depth in
    // tabs; the root's end tag has no CR LF after it, while a self-closing root has one.
    const std::string written = kDecl +
                                "<r a=\"1&lt;&amp;&quot;\">\r\n"
                                "\t<c>\r\n"
                                "\t\t<g>t\t\t</g>\r\n"
                                "\t\t<e />\r\n"
                                "\t</c>\r\n"
                                "\t<both>only text\t</both>\r\n"
                                "</r>";
    EXPECT_EQ(root.toString(), written);
    // An inner element is written without the declaration and ends with CR LF.
    EXPECT_EQ(inner->toString(), "<c>\r\n\t<g>t\t</g>\r\n\t<e />\r\n</c>\r\n");

    XMLObject reread;
    ASSERT_TRUE(reread.loadFromBuffer(written.c_str()));
    EXPECT_EQ(reread.getAttribute("a"), "1<&\"");
    ASSERT_NE(reread.findChild("c"), nullptr);
    // The two tabs written after the text at depth 2 come back as part of it.
    EXPECT_EQ(reread.findChild("c")->findChild("g")->getText(), "t\t\t");
    EXPECT_EQ(reread.findChild("both")->getText(), "only text\t");
    EXPECT_EQ(reread.findChild("both")->getChildCount(), 0u);
}

TEST(XMLObject, ParsesThePermissiveForm) {
    struct Case {
        const char* what;
        std::string input;
        std::string written;
    };
    // Rules these cases trace: in "<a/>" the slash is read into the name, giving "a/"; a name runs
    // up to '=' and may hold blanks, CR LF or quotes; reading a value skips whatever character
    // follows '=' and runs to the next double quote; a '>' ends the start tag even inside a value,
    // and what follows becomes text; a name with no '=' ends the attribute list and is dropped;
    // text before the first tag is kept and written ahead of the declaration.
    const Case cases[] = {
        {"blank before slash", "<a />", kDecl + "<a />\r\n"},
        {"slash joins the name", "<a/>", kDecl + "<a/ />\r\n"},
        {"both forms close", "<r><a/><b /><c></c></r>",
         kDecl + "<r>\r\n\t<a/ />\r\n\t<b />\r\n\t<c />\r\n</r>"},
        {"duplicated attributes kept", "<a x=\"1\" x=\"2\"/>", kDecl + "<a x=\"1\" x=\"2\" />\r\n"},
        {"'>' in a value ends the tag", "<r>\r\n\t<e x=\"1>2\" y=\"3\" />\r\n</r>",
         kDecl + "<r>\r\n\t<e>2&quot; y=&quot;3&quot; /&gt;\r\n\t</e>\r\n</r>"},
        {"'\"' in a value cuts it", "<e x=\"a\"b\" y=\"c\" />",
         kDecl + "<e x=\"a\" b\" y=\"c\" />\r\n"},
        {"prolog before the declaration", "\xEF\xBB\xBF<?xml version=\"1.0\" ?>\r\n<a k=\"v\" />",
         "\xEF\xBB\xBF" + kDecl + "<a k=\"v\" />\r\n"},
        {"declaration alone", "<?xml version=\"1.0\" ?>", kDecl},
        {"declaration ends at its '>'", "<?xml?><a/>", kDecl + "<a/ />\r\n"},
        {"unterminated declaration", "<?xml <a", kDecl},
        {"no tag at all", "just text", "just text" + kDecl},
        {"attribute reading skips only spaces and tabs", "<a\tx=\"1\"\r\n y=\"2\"/>",
         kDecl + "<a x=\"1\" \r\n y=\"2\" />\r\n"},
        {"name with blanks and empty name", "<a b c=\"1\" =\"2\">t</a>",
         kDecl + "<a b c=\"1\" =\"2\">t</a>"},
        {"value quote is any character", "<a x='1\" y=\"2\"/>",
         kDecl + "<a x=\"1\" y=\"2\" />\r\n"},
        {"value never starts past its tag", "<r b=>x\"<c/></r>", kDecl + "<r>x&quot;</r>"},
        {"missing '=' ends attributes", "<a x y=\"1\" z>t</a>", kDecl + "<a x y=\"1\">t</a>"},
        {"text keeps blanks before '<'", "<r>\r\n  a b \r\n</r>", kDecl + "<r>a b \r\n</r>"},
        {"later text replaces earlier", "<r>one<x/>two</r>", kDecl + "<r>two</r>"},
        {"end tag names are not compared", "<r><a></b><c/></r>",
         kDecl + "<r>\r\n\t<a />\r\n\t<c/ />\r\n</r>"},
        {"end tag without '>'", "<r><a></a", kDecl + "<r>/</r>"},
        {"start tag without '>'", "<r>text<b", kDecl + "<r>text</r>"},
        {"last text character dropped", "<r>abc", kDecl + "<r>ab</r>"},
        {"text after the root is ignored", "<a/>tail<b x=\"1\">more</b></c><d/>",
         kDecl + "<a/ />\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parsedAndWritten(c.input), c.written);
    }
    // Empty text and null are refused, unlike every hostile text further down, and parse refuses a
    // null target.
    XMLObject empty;
    EXPECT_FALSE(empty.loadFromBuffer(""));
    EXPECT_FALSE(empty.loadFromBuffer(nullptr));
    EXPECT_FALSE(empty.parse("<a/>", nullptr));
}

TEST(XMLObject, ParseFillsOnlyItsTarget) {
    XMLObject caller;
    caller.addChild("caller");
    XMLObject target;
    // parse builds into the target it is given and leaves the element it is called on unchanged.
    EXPECT_TRUE(caller.parse("<t>x</t>", &target));
    EXPECT_EQ(caller.toString(), kDecl + "<caller />\r\n");
    EXPECT_EQ(target.getName(), "t");

    // A named element takes the parsed top element as a new child.
    XMLObject named;
    named.addChild("root");
    named.addChild("first");
    // The named element already has one child, so the parsed element lands second, with its
    // attribute and with named as its parent.
    ASSERT_TRUE(named.loadFromBuffer("<c x=\"1\"><d/></c>"));
    ASSERT_EQ(named.getChildCount(), 2u);
    EXPECT_EQ(named.getChild(1)->getName(), "c");
    EXPECT_EQ(named.getChild(1)->getAttribute("x"), "1");
    EXPECT_EQ(named.getChild(1)->getParent(), &named);

    // End tags of an inner target never climb into its ancestors.
    XMLObject tree;
    tree.addChild("tree");
    XMLObject* leaf = tree.addChild("leaf");
    // Only "a/" lands under leaf; the stray end tags do not reach tree, and the later element and
    // the text after them are not kept.
    ASSERT_TRUE(leaf->loadFromBuffer("<a/></x></y><b/>text"));
    EXPECT_EQ(tree.toString(), kDecl + "<tree>\r\n\t<leaf>\r\n\t\t<a/ />\r\n\t</leaf>\r\n</tree>");
}

TEST(XMLObject, CutsLongNamesAndTexts) {
    const std::string longName(300, 'n');
    const std::string longText(1000, 't');
    XMLObject root;
    ASSERT_TRUE(root.loadFromBuffer(
        ("<" + longName + " a=\"" + longText + "\">" + longText + "</" + longName + ">").c_str()));
    // Names and texts are cut to 254 characters, while the attribute value keeps all 1000.
    EXPECT_EQ(root.getName(), std::string(254, 'n'));
    EXPECT_EQ(root.getText(), std::string(254, 't'));
    EXPECT_EQ(root.getAttribute("a"), longText);
}

TEST(XMLObject, EditsAttributes) {
    XMLObject e;
    ASSERT_TRUE(e.loadFromBuffer("<e x=\"1\" y=\"2\" x=\"3\" z=\"\"/>"));
    // getAttribute answers from the first of duplicated names, matches case exactly, and gives an
    // empty string both for an absent name and for an empty value.
    EXPECT_EQ(e.getAttribute("x"), "1");
    EXPECT_EQ(e.getAttribute("z"), "");
    EXPECT_EQ(e.getAttribute("X"), "");
    // setAttribute changes the first match in place and appends an unknown name at the end.
    e.setAttribute("x", "4");
    e.setAttribute("new", "5");
    EXPECT_EQ(e.toString(), kDecl + "<e x=\"4\" y=\"2\" x=\"3\" z=\"\" new=\"5\" />\r\n");
    // Only the first x goes; removing a name that is not there changes nothing.
    e.removeAttribute("x");
    e.removeAttribute("absent");
    EXPECT_EQ(e.toString(), kDecl + "<e y=\"2\" x=\"3\" z=\"\" new=\"5\" />\r\n");

    e.setText("kept");
    // An empty text leaves the earlier text in place.
    e.setText("");
    EXPECT_EQ(e.getText(), "kept");
}

TEST(XMLObject, CopiesChildrenDeeply) {
    XMLObject source;
    source.addChild("src");
    XMLObject* inner = source.addChild("inner");
    inner->setAttribute("k", "v");
    inner->addChild("leaf")->setText("t");

    XMLObject target;
    target.addChild("target");
    // Children are added as copies. Traced: append gives [inner]; insert at 0 gives [src, inner];
    // index 99 appends, giving [src, inner, inner]; insert at 1 gives [src, inner, inner, inner].
    // Each copy's parent is target.
    target.appendChild(inner);
    target.insertChild(&source, 0);
    target.insertChild(inner, 99);  // beyond the count: appended
    target.insertChild(inner, 1);
    ASSERT_EQ(target.getChildCount(), 4u);
    const char* order[] = {"src", "inner", "inner", "inner"};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(target.getChild(i)->getName(), order[i]);
        EXPECT_EQ(target.getChild(i)->getParent(), &target);
    }
    // The copies are independent of their source, which is left as it was.
    target.getChild(1)->setAttribute("k", "changed");
    target.getChild(1)->findChild("leaf")->setText("other");
    EXPECT_EQ(inner->getAttribute("k"), "v");
    EXPECT_EQ(inner->findChild("leaf")->getText(), "t");
    EXPECT_EQ(inner->getParent(), &source);
    EXPECT_EQ(target.getChild(0)->toString(),
              "<src>\r\n\t<inner k=\"v\">\r\n\t\t<leaf>t\t\t</leaf>\r\n\t</inner>\r\n</src>\r\n");
    // Copied grandchildren point at their own copied parent, not at the source's.
    EXPECT_EQ(target.getChild(3)->findChild("leaf")->getParent(), target.getChild(3));

    // A clone keeps the parent link: a root copy writes the declaration, an inner one does not.
    std::unique_ptr<XMLObject> rootCopy(source.clone());
    std::unique_ptr<XMLObject> innerCopy(inner->clone());
    // Having no parent, the root copy writes the declaration as source does; the inner copy still
    // points at source, so it writes none.
    EXPECT_EQ(rootCopy->getParent(), nullptr);
    EXPECT_EQ(rootCopy->toString(), source.toString());
    EXPECT_EQ(innerCopy->getParent(), &source);
    EXPECT_EQ(innerCopy->toString(), inner->toString());
    EXPECT_NE(innerCopy->findChild("leaf"), inner->findChild("leaf"));

    target.removeAllChildren();
    EXPECT_EQ(target.getChildCount(), 0u);
    EXPECT_EQ(target.toString(), kDecl + "<target />\r\n");
    // A null child is ignored.
    target.appendChild(nullptr);
    EXPECT_EQ(target.getChildCount(), 0u);
}

TEST(XMLObject, FindsAndGetsChildren) {
    XMLObject root;
    ASSERT_TRUE(root.loadFromBuffer("<r><a n=\"1\"/><b/><a n=\"2\"/></r>"));
    ASSERT_NE(root.findChild("a"), nullptr);
    EXPECT_EQ(root.findChild("a")->getAttribute("n"), "1");
    EXPECT_EQ(root.findChild("c"), nullptr);
    // "<b/>" gives an element named "b/" by the slash rule, so findChild finds it under that name;
    // it has no children of its own.
    EXPECT_EQ(root.findChild("b/")->findChild("b/"), nullptr);

    struct Case {
        const XMLObject* element;
        unsigned index;
    };
    // With three children, index 3 is one past the end, and the leaf at index 0 has no children at
    // all; each refusal prints the message to stderr with no newline.
    const Case refused[] = {{&root, 3}, {&root, 4000000000u}, {root.getChild(0), 0}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.index);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.element->getChild(c.index), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "XMLObject::getChild(): Index out of bounds.");
    }
}

TEST(XMLObject, DumpsTheSubtree) {
    XMLObject root;
    ASSERT_TRUE(root.loadFromBuffer("<r><c>t</c><d/><e><f/></e></r>"));
    testing::internal::CaptureStdout();
    // dump writes to stdout with one leading tab per level, counting from the given start, and LF
    // line ends; a text element takes one line, and a childless element is printed as a start and
    // end tag pair, so "d/" and "f/" appear twice.
    root.dump(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\t<r>\n\t\t<c>t</c>\n\t\t<d/></d/>\n\t\t<e>\n\t\t\t<f/></f/>\n\t\t</e>\n\t</r>\n");
}

TEST(XMLObject, RoundTripsADocumentThroughFileAndBuffer) {
    XMLObject original;
    buildRequest(original, false);
    XMLObject expected;
    // The expected tree differs only by the tabs each text gains from being written and read back.
    buildRequest(expected, true);
    const TempDir dir("xmlobject");
    const std::string path = dir / "request.xml";
    ASSERT_TRUE(original.saveToFile(path.c_str()));

    XMLObject fromFile;
    ASSERT_TRUE(fromFile.loadFromFile(path.c_str()));
    EXPECT_EQ(fromFile.toString(), expected.toString());
    EXPECT_EQ(fromFile.findChild("curves")->findChild("mat-curves")->getChildCount(), 4u);

    const std::string text = original.toString();
    // One byte more than the text leaves room for the terminator.
    std::vector<char> buffer(text.size() + 1);
    ASSERT_TRUE(original.saveToBuffer(buffer.data(), buffer.size()));
    EXPECT_EQ(std::string(buffer.data()), text);
    XMLObject fromBuffer;
    ASSERT_TRUE(fromBuffer.loadFromBuffer(buffer.data()));
    EXPECT_EQ(fromBuffer.toString(), expected.toString());
    std::remove(path.c_str());
}

TEST(XMLObject, RefusesABufferTooSmall) {
    XMLObject root;
    root.addChild("reply");
    root.setAttribute("ok", "true");
    const std::size_t needed = root.toString().size() + 1;
    // On refusal only the first byte is written, set to zero so the buffer holds an empty string;
    // the rest keeps its 'x' fill.
    for (std::size_t size : {needed - 1, std::size_t{1}}) {
        SCOPED_TRACE(size);
        // Exactly size bytes on the heap, so the sanitizer sees any overrun.
        std::vector<char> buffer(size, 'x');
        EXPECT_FALSE(root.saveToBuffer(buffer.data(), size));
        EXPECT_EQ(buffer[0], '\0');
        EXPECT_EQ(std::string(buffer.begin() + 1, buffer.end()), std::string(size - 1, 'x'));
    }
    char untouched = 'x';
    // With size zero not even the first byte is written.
    EXPECT_FALSE(root.saveToBuffer(&untouched, 0));
    EXPECT_EQ(untouched, 'x');
    EXPECT_FALSE(root.saveToBuffer(nullptr, 100));
}

TEST(XMLObject, LoadsFileBytes) {
    const TempDir dir("xmlobject");
    const std::string path = dir / "bytes.xml";
    // A zero byte ends the text; trailing blanks go before the last-character rule applies.
    writeFile(path, std::string("<r>abc \r\n\t\0<x/>tail", 19));
    XMLObject root;
    ASSERT_TRUE(root.loadFromFile(path.c_str()));
    // Reading stops at the zero byte, so "<x/>tail" never arrives; the unclosed text "abc \r\n\t"
    // loses its trailing blanks to become "abc", then its last character, giving "ab".
    EXPECT_EQ(root.getText(), "ab");
    EXPECT_EQ(root.getChildCount(), 0u);

    writeFile(path, " \r\n");
    XMLObject blank;
    // A file of blanks alone yields no element and is refused.
    EXPECT_FALSE(blank.loadFromFile(path.c_str()));

    XMLObject missing;
    EXPECT_FALSE(missing.loadFromFile((dir / "missing.xml").c_str()));
    // A directory path fails to load like a missing file, and a save into a missing directory
    // fails.
    EXPECT_FALSE(missing.loadFromFile(dir.string().c_str()));
    EXPECT_FALSE(missing.saveToFile((dir / "no-dir/out.xml").c_str()));
}

TEST(XMLObject, SurvivesHostileText) {
    std::string manyAttributes = "<a";
    for (int i = 0; i < 100000; ++i) {
        manyAttributes += " b=\"\"";
    }
    const std::string hostile[] = {
        "<",
        "<<<<",
        "</",
        "</a",
        "<a",
        "<a ",
        "<a x",
        "<a x=",
        "<a x=\"",
        "<a x=\">",
        "<a x=>",
        "<a x=>\"",
        "<a x=\"\">",
        ">",
        "\"",
        "=",
        "a",
        "ab",
        "\r\n",
        "<?xml",
        "<?xml>",
        "<?xml ?",
        "<?xml?><?xml?>",
        "<>",
        "<></>",
        "</>",
        "<a/>>>>",
        "</></></><a>",
        "<a>b",
        "<a \t=\"",
        "<a =",
        "<a b=\"c\"/></a></a><b x=\"1\">text",
        "<a b=>\" c=>\" d=>\"<e f=>\"",
        "<a/ x=\"1\">",
        "<r>" + std::string(100000, '<'),
        "<" + std::string(1 << 20, 'n') + ">",
        "<a x=\"" + std::string(1 << 20, 'v'),
        std::string(1 << 20, 't') + "<a>",
        "<a" + std::string(1 << 16, ' ') + std::string(1 << 16, '=') + ">",
        manyAttributes + ">",
    };
    for (const std::string& input : hostile) {
        SCOPED_TRACE(input.substr(0, 40));
        XMLObject root;
        // No text here is refused; each must load, and its clone must write the same text as the
        // tree it came from.
        EXPECT_TRUE(root.loadFromBuffer(input.c_str()));
        std::unique_ptr<XMLObject> copy(root.clone());
        EXPECT_EQ(copy->toString(), root.toString());
    }

    // Chains of unclosed tags: deeper than the bound they are refused, within it
    // read, copied and written back exactly.
    std::string deep;
    for (int i = 0; i < 100000; ++i) {
        deep += "<a>";
    }
    XMLObject root;
    testing::internal::CaptureStderr();
    // 100000 open tags pass the 256-level bound; after the refusal the root is still unnamed, so
    // it writes only the declaration.
    EXPECT_FALSE(root.loadFromBuffer(deep.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "XMLObject::parse - Error - Nested deeper than 256 levels\n");
    EXPECT_EQ(root.toString(), kDecl);

    XMLObject shallow;
    // Each "<a>" is three characters, so the first 768 hold exactly 256 levels.
    ASSERT_TRUE(shallow.loadFromBuffer(deep.substr(0, 3 * 256).c_str()));
    std::unique_ptr<XMLObject> copy(shallow.clone());
    const XMLObject* bottom = copy.get();
    int depth = 1;
    // Walks down the single chain of "a" children, counting the top as depth 1.
    while (bottom->getChildCount() > 0) {
        bottom = bottom->findChild("a");
        ++depth;
    }
    EXPECT_EQ(depth, 256);
    // 255 elements with children (d tabs twice, "<a>\r\n", "</a>\r\n", none after the
    // root's end tag) and one empty leaf at depth 255.
    const std::string written = copy->toString();
    EXPECT_EQ(written.size(), kDecl.size() + 254 * 255 + 11 * 255 - 2 + 255 + 7);
    XMLObject reread;
    ASSERT_TRUE(reread.loadFromBuffer(written.c_str()));
    EXPECT_EQ(reread.toString(), written);
}

// The depth bound counts the elements open at once, wherever they lie, and a
// refused text leaves its target exactly as it was.
TEST(XMLObject, RefusesTextNestedTooDeep) {
    // Wraps inner in the given number of e elements, each closed again.
    auto nested = [](int levels, const std::string& inner) {
        std::string text;
        for (int i = 0; i < levels; ++i) {
            text += "<e>";
        }
        text += inner;
        for (int i = 0; i < levels; ++i) {
            text += "</e>";
        }
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    };
    // The leaf counts as a level, so 255 around a leaf make 256 and are accepted, while 256 around
    // it are refused; siblings closed earlier do not count, so r plus 255 levels reach 256 and r
    // plus 256 reach 257.
    const Case cases[] = {
        {"256 levels", nested(256, ""), true},
        {"256 levels with an empty leaf", nested(255, "<leaf />"), true},
        {"257 levels", nested(257, ""), false},
        {"257 levels through an empty leaf", nested(256, "<leaf />"), false},
        {"deep after closed siblings", "<r>" + nested(10, "") + nested(255, "") + "</r>", true},
        {"too deep after closed siblings", "<r>" + nested(10, "") + nested(256, "") + "</r>",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XMLObject fresh;
        testing::internal::CaptureStderr();
        EXPECT_EQ(fresh.loadFromBuffer(c.text.c_str()), c.accepted);
        // Takes the refusal message off stderr; its wording is checked in SurvivesHostileText.
        testing::internal::GetCapturedStderr();

        XMLObject named;
        named.addChild("keep");
        named.setAttribute("k", "v");
        named.setText("t");
        named.addChild("child");
        const std::string before = named.toString();
        testing::internal::CaptureStderr();
        // Into a named target the text's top element becomes a child: the
        // bound is on the text, not on the tree it lands in.
        EXPECT_EQ(named.loadFromBuffer(("pro" + c.text).c_str()), c.accepted);
        testing::internal::GetCapturedStderr();
        if (!c.accepted) {
            // A refused text changes neither the named element nor the fresh one, which still
            // writes only the declaration.
            EXPECT_EQ(named.toString(), before);
            EXPECT_EQ(fresh.toString(), kDecl);
        }
    }
}

// Texts and attribute values go through the writer escaped and come back from
// the reader as they were; references the writer never makes are decoded too,
// and a '&' that starts none is kept (older files hold bare ones).
TEST(XMLObject, EscapesAndDecodesTexts) {
    // Values with quotes, brackets, ampersands, bare or partial references and non-ASCII bytes,
    // each to survive both an attribute and a text.
    const std::string values[] = {
        "plain name",
        "x\" evil=\"1><inj",
        "a & b < c > d \" e",
        "&amp; already escaped &lt;",
        "&",
        "&#",
        "&#;",
        "&#x;",
        "\xC3\xA9t\xC3\xA9 caf\xE9",
        "' single quote",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        XMLObject root;
        root.addChild("r");
        root.setAttribute("name", value.c_str());
        root.addChild("t")->setText(value.c_str());
        const std::string written = root.toString();
        XMLObject reread;
        ASSERT_TRUE(reread.loadFromBuffer(written.c_str()));
        EXPECT_EQ(reread.getAttribute("name"), value);
        // The text sits at depth 1, so it comes back with one tab; written again it gains another,
        // which makes the reread output one character longer.
        EXPECT_EQ(reread.findChild("t")->getText(), value + "\t");
        EXPECT_EQ(reread.toString().size(), written.size() + 1);
    }

    struct Read {
        const char* stored;
        const char* value;
    };
    // Named references and numeric ones, decimal or hex with either x, become UTF-8; anything that
    // is not a complete, valid reference stays as written, including a missing semicolon, zero, a
    // surrogate, a code point above 0x10FFFF, an overflowing number, stray digits, an empty or
    // negative number and upper-case names.
    const Read reads[] = {
        {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"&#65;&#x42;&#X43;&#x0044;", "ABCD"},
        {"&#233;&#x20AC;&#x1F600;", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"AT&T; R&D &amp", "AT&T; R&D &amp"},
        {"&#0; &#xD800; &#x110000; &#99999999999; &#12a;", "&#0; &#xD800; &#x110000; &#99999999999; &#12a;"},
        {"&AMP; &#x; &#-1;", "&AMP; &#x; &#-1;"},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.stored);
        XMLObject root;
        const std::string text = std::string("<r v=\"") + r.stored + "\">" + r.stored + "</r>";
        ASSERT_TRUE(root.loadFromBuffer(text.c_str()));
        EXPECT_EQ(root.getAttribute("v"), r.value);
        EXPECT_EQ(root.getText(), r.value);
        EXPECT_EQ(decodeXmlText(r.stored), r.value);
    }
    EXPECT_EQ(escapeXmlText("<a href=\"x&y\">"), "&lt;a href=&quot;x&amp;y&quot;&gt;");
    // The single quote is left as it is.
    EXPECT_EQ(escapeXmlText("plain 'text'"), "plain 'text'");
}

// The writer's tabs stop growing at the depth bound, and a file larger than
// its bound is refused before anything is written.
TEST(XMLObject, BoundsWhatItWrites) {
    XMLObject root;
    XMLObject* element = &root;
    // Built through the API 1000 levels deep, far past the 256 the reader accepts, so only the
    // writer's indent is at stake.
    for (int i = 0; i < 1000; ++i) {
        element = element->addChild("a");
    }
    const std::string written = root.toString();
    EXPECT_NE(written.find(std::string(256, '\t') + "<a />"), std::string::npos);
    // Tabs stop at 256, the depth bound, however deep the tree goes.
    EXPECT_EQ(written.find(std::string(257, '\t')), std::string::npos);

    const TempDir dir("xmlobject");
    const std::string path = dir / "large.xml";
    writeFile(path, "old");
    XMLObject large;
    large.addChild("r");
    const std::string value(1 << 20, 'v');
    // Seventeen values of 1048576 bytes make 17825792 bytes, past the 16777216-byte bound, so the
    // save is refused and the existing file keeps "old"; fifteen make 15728640 bytes plus markup
    // and fit.
    for (int i = 0; i < 17; ++i) {
        large.addChild("e")->setAttribute("v", value.c_str());
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(large.saveToFile(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "XMLObject::saveToFile - Error - Document larger than 16777216 bytes\n");
    EXPECT_EQ(support::readFile(path), "old");
    large.removeAllChildren();
    for (int i = 0; i < 15; ++i) {
        large.addChild("e")->setAttribute("v", value.c_str());
    }
    EXPECT_TRUE(large.saveToFile(path.c_str()));
    // The saved file holds exactly what toString gives.
    EXPECT_EQ(support::readFile(path), large.toString());
}
