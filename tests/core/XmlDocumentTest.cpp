/*
 * Exercises XmlDocument through its public calls: building a tree with AddElem, IntoElem and
 * OutOfElem, writing it with Text or Save, reading it back with Load or LoadText, and walking it
 * with FindElem and FindChildElem. The tests fix the exact output text, a round trip with more
 * than one top-level element, and how child search moves. Both building and walking rely on a
 * current position: IntoElem makes the last added or found child the parent, and OutOfElem goes
 * back up a level.
 */
#include "core/XmlDocument.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TestEnvironment.h"

namespace {

// The expected text has no indentation, ends every line with CRLF, writes integer attributes as
// decimal text, and writes an element with no data and no children self-closing with a space
// before "/>".
TEST(XmlDocument, WritesTheDeclarationAndOneElementALineWithCrLf) {
    XmlDocument doc;
    ASSERT_TRUE(doc.SetDoc("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    ASSERT_TRUE(doc.AddElem("TB_ETHERCAT_NK_ABSOLUTE"));
    ASSERT_TRUE(doc.IntoElem());
    ASSERT_TRUE(doc.AddElem("Axis_A_Section_0"));
    ASSERT_TRUE(doc.AddAttrib("Length", 100));
    ASSERT_TRUE(doc.IntoElem());
    ASSERT_TRUE(doc.AddElem("P000", "2"));
    ASSERT_TRUE(doc.AddElem("P002", "-12.5"));
    ASSERT_TRUE(doc.OutOfElem());
    ASSERT_TRUE(doc.AddElem("Axis_A_Section_1"));
    ASSERT_TRUE(doc.AddAttrib("Length", 70));
    ASSERT_TRUE(doc.OutOfElem());
    EXPECT_EQ(doc.Text(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                          "<TB_ETHERCAT_NK_ABSOLUTE>\r\n"
                          "<Axis_A_Section_0 Length=\"100\">\r\n"
                          "<P000>2</P000>\r\n"
                          "<P002>-12.5</P002>\r\n"
                          "</Axis_A_Section_0>\r\n"
                          "<Axis_A_Section_1 Length=\"70\" />\r\n"
                          "</TB_ETHERCAT_NK_ABSOLUTE>\r\n");
}

// FindElem with no name steps through the top-level siblings in order and returns false after the
// last one. Load of a missing path and LoadText of an unclosed tag both fail.
TEST(XmlDocument, SavesAndLoadsSeveralTopLevelElements) {
    XmlDocument doc;
    doc.SetDoc("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    doc.AddElem("First");
    doc.AddElem("Second", "x");
    const std::string path = MakeTempFolder("xml") + "/two.xml";
    ASSERT_TRUE(doc.Save(path));
    XmlDocument read;
    ASSERT_TRUE(read.Load(path));
    ASSERT_TRUE(read.FindElem());
    EXPECT_EQ(read.GetTagName(), "First");
    ASSERT_TRUE(read.FindElem());
    EXPECT_EQ(read.GetTagName(), "Second");
    EXPECT_FALSE(read.FindElem());
    EXPECT_FALSE(read.Save("/nonexistent-folder/x.xml"));
    EXPECT_FALSE(read.Load("/nonexistent-folder/x.xml"));
    EXPECT_FALSE(read.LoadText("<unclosed>"));
}

// A child search only moves forward from the last match and never wraps. A miss leaves the
// position where it was, so a sibling further on can still be found. ResetPos moves back to before
// the first top-level element.
TEST(XmlDocument, ChildSearchGoesForwardOnlyAndAMissLeavesThePosition) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadText("<Root><S1 Length=\"3\"><P002>2</P002><P000>0</P000><P001>1</P001></S1><S0/></Root>"));
    ASSERT_TRUE(doc.FindElem());
    EXPECT_EQ(doc.GetTagName(), "Root");
    ASSERT_TRUE(doc.FindChildElem("S1"));
    EXPECT_FALSE(doc.FindChildElem("S1")) << "no wrap";
    ASSERT_TRUE(doc.IntoElem());
    EXPECT_EQ(doc.GetTagName(), "S1");
    EXPECT_EQ(doc.GetAttribName(0), "Length");
    EXPECT_EQ(doc.GetAttrib("Length"), "3");
    ASSERT_TRUE(doc.FindChildElem("P000"));
    EXPECT_EQ(doc.GetChildData(), "0");
    EXPECT_FALSE(doc.FindChildElem("P002")) << "placed before P000";
    ASSERT_TRUE(doc.FindChildElem("P001")) << "the miss left the position at P000";
    EXPECT_EQ(doc.GetChildData(), "1");
    ASSERT_TRUE(doc.OutOfElem());
    EXPECT_TRUE(doc.FindChildElem("S0"));
    doc.ResetPos();
    ASSERT_TRUE(doc.FindElem("Root"));
}

} // namespace
