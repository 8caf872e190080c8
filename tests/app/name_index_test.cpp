#include "app/name_index.h"

#include <gtest/gtest.h>

namespace {

// The index answers what a case-insensitive string list's own search answers, for names that
// differ in case beyond A to Z too, and keeps the first position of a name.
TEST(NameIndex, FindsTheFirstPositionAsTheListsSearchDoes) {
    TStringList list; // case-insensitive
    for (const char* name : {"tools.zip", "Docs.ZIP", "TOOLS.ZIP", "Ärger.zip", "straße.zip",
                             "ΣΟΦΊΑΣ.zip", "ſoap.zip", "\xF0\x90\x90\x80.zip", "", "docs.zip"})
        list.Add(QString::fromUtf8(name));
    const TNameIndex index(list);
    for (const char* name :
         {"tools.zip", "Tools.Zip", "docs.zip", "DOCS.zip", "ärger.ZIP", "ÄRGER.zip", "STRASSE.zip",
          "straße.ZIP", "σοφίας.zip", "σοφίασ.zip", "SOAP.ZIP", "\xF0\x90\x90\xA8.zip",
          "\xF0\x90\x90\x80.ZIP", "", "tools", "tools.zip "}) {
        const QString text = QString::fromUtf8(name);
        EXPECT_EQ(index.IndexOf(text), list.IndexOf(text)) << name;
    }
    EXPECT_EQ(index.IndexOf("TOOLS.zip"), 0);
    EXPECT_EQ(index.IndexOf("docs.zip"), 1);
    EXPECT_EQ(index.IndexOf("missing.zip"), -1);
    // Case folding, not lower case: a long s is an s, a final sigma a sigma.
    EXPECT_EQ(index.IndexOf("SOAP.ZIP"), 6);
    EXPECT_EQ(index.IndexOf(QString::fromUtf8("σοφίασ.zip")), 5);
}

TEST(NameIndex, AddKeepsThePositionANameHasAlready) {
    TNameIndex index;
    EXPECT_EQ(index.IndexOf("a.zip"), -1);
    index.Add("a.zip", 3);
    index.Add("A.ZIP", 7);
    index.Add("b.zip", 8);
    EXPECT_EQ(index.IndexOf("A.zip"), 3);
    EXPECT_EQ(index.IndexOf("B.ZIP"), 8);
}

} // namespace
