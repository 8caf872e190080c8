/*
 * Checks how a downloaded versions page becomes two lists: archive names with their sizes, and
 * tab-separated lines for the installable files. The small text filters are tested first, the
 * clean-up also against a literal reference on random input. The page tests then build HTML with
 * Row and Page and pass it to ParseVersionsPage, mostly through Parse, which copies the results
 * into plain values. The parser fills the size list it is handed and returns the lines, or null
 * when the markers are not found.
 */
#include "internet/URL_functions_simple.h"
#include "shared/PL5_installable_files_types.h"
#include "tests/support/LiteralCleanHtml.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace {

QString Q(const char* text) {
    return QString::fromUtf8(text);
}

// Cells go in unescaped, so a test can place a lone angle bracket in one and see what the parser
// makes of it.
QString Row(const std::vector<const char*>& cells) {
    QString row = QStringLiteral("<tr>");
    for (const char* cell : cells)
        row += QStringLiteral("<td>%1</td>").arg(Q(cell));
    return row + QStringLiteral("</tr>\r\n");
}

// A page in the maker's layout: heading with the start marker, the archive table, the file
// table's heading with its marker, the file table. Each table has its header row.
QString Page(const QString& archiveRows, const QString& fileRows) {
    // The file table's header row has seven cells, enough for a line of its own, so tests that
    // expect no lines also prove that the parser skips it.
    return QStringLiteral("<html><body>\r\n<h2>Pelloran Tools, zipped files</h2>\r\n<table>\r\n") +
           Row({"Archive", "Date", "Size"}) + archiveRows +
           QStringLiteral("</table>\r\n<h2>Files (descending date order)...</h2>\r\n<table>\r\n") +
           Row({"File", "Archive", "Description", "Version", "Date", "Size", "Checksum"}) +
           fileRows + QStringLiteral("</table>\r\n</body></html>\r\n");
}

struct Parsed {
    // Tells a null result apart from an empty list, as lines is empty in both cases.
    bool hasList = false;
    std::vector<QString> lines;
    std::vector<std::pair<QString, int64_t>> sizes;
};

// Frees the holders as the list's owner must, also when the parse raises.
struct SizeList {
    TStringList list;
    ~SizeList() {
        for (int i = 0; i < list.Count(); ++i)
            delete list.Objects(i);
    }
    // Gives the entries in list order with repeated names kept, which a map would lose. The cast
    // is unchecked: it relies on the parser attaching a TInt64Holder to each name.
    std::vector<std::pair<QString, int64_t>> Entries() const {
        std::vector<std::pair<QString, int64_t>> entries;
        for (int i = 0; i < list.Count(); ++i)
            entries.emplace_back(list[i], static_cast<TInt64Holder*>(list.Objects(i))->data);
        return entries;
    }
};

// Copies the texts and sizes out before the lists and their holders are destroyed on return. An
// exception from the parser passes through, and the sizes gathered so far are lost with it.
Parsed Parse(const QString& page) {
    SizeList sizes;
    Parsed parsed;
    const std::unique_ptr<TStringList> lines = ParseVersionsPage(page, sizes.list);
    parsed.hasList = lines != nullptr;
    if (lines)
        for (int i = 0; i < lines->Count(); ++i)
            parsed.lines.push_back((*lines)[i]);
    parsed.sizes = sizes.Entries();
    return parsed;
}

// ---- clean-up --------------------------------------------------------------

TEST(CleanHtml, TextsCleanAsTheFiltersSay) {
    // Pairs of blanks become one blank in a single pass: five blanks are two pairs and one left
    // over, giving three. Line breaks and tabs go before that, so blanks on both sides of a line
    // break meet and are halved too. In the last case the colour goes up to its closing bracket,
    // the non-breaking space takes the blank after it, the remaining two blanks become one and the
    // leading blank is trimmed.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"no match  here ", "no match here "}, // no removal: no trim either
        {"a   b", "a  b"},
        {"a    b", "a  b"},
        {"a     b", "a   b"},
        {"line\r\nbreak\tjoined", "linebreakjoined"},
        {"a \r\n b", "a b"},
        {"Main&nbsp;program", "Mainprogram"},
        {" x &nbsp", "x"},        // at the very end the filter goes alone, then the trim
        {"&nb&nbsp;sp;x", "x"},   // a removal forms a new match
        {"&nbsp&nbsp;", "nbsp;"}, // the character after a match goes even if it starts one
        {"<td BGCOLOR=#FFCC00>x</td>", "<td>x</td>"},
        {"<td BGCOLOR=#>x>y", "<td>y"}, // the character right after the filter is skipped
        {"<td BGCOLOR=#FFCC00", "<td"}, // no ">": removed to the end
        {"<STRONG>bold</STRONG> ", "bold"},
        // An entry is not applied again where a later entry forms its text.
        {"&nb<STRONG>sp;x y", "&nbsp;x y"},
        {"<</STRONG>STRONG>x", "<STRONG>x"},
        {"  BGCOLOR=#1>  &nbsp ;", "> ;"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(CleanHtml(Q(input)), Q(expected)) << input;
        // Holding the reference to the same written answers gives the random comparison below
        // something firm to compare with.
        EXPECT_EQ(LiteralCleanHtml(Q(input)), Q(expected)) << input;
    }
}

// Pieces that make removals form new matches, put blanks next to the ends, and leave kind-0
// matches without a ">".
QString RandomTangle(std::mt19937& random) {
    static const char* const pieces[] = {
        "&nbsp",    "&nb", "sp", "&",          ";",     "<STRONG", "<STR", "ONG",
        "</STRONG", "</",  "<",  " BGCOLOR=#", " BGCO", "LOR=#",   ">",    " ",
        "  ",       "   ", "\t", "\r\n",       "\x01",  "x",       "<td>", "\xc3\xa9",
    };
    // Gives 0 to 23 pieces, so the empty text occurs as well. Taking the remainder of the raw
    // generator output keeps the sequence the same with each standard library, which a
    // distribution class would not promise.
    const int count = int(random() % 24);
    QString text;
    for (int i = 0; i < count; ++i)
        text += Q(pieces[random() % std::size(pieces)]);
    return text;
}

TEST(CleanHtml, EqualsRemovingTheFirstMatchAgainAndAgain) {
    // The fixed seed makes a failure repeatable, and the assertion stops at the first differing
    // input and prints it.
    std::mt19937 random(20240515);
    for (int round = 0; round < 200000; ++round) {
        const QString input = RandomTangle(random);
        ASSERT_EQ(CleanHtml(input), LiteralCleanHtml(input)) << input.toStdString();
    }
}

TEST(StripTagsAndDigits, KeepWhatTheySay) {
    // A tag runs from an opening bracket to the next closing one, even across a second opening
    // bracket: in the doubled-bracket case the first four characters go and one closing bracket is
    // left. Brackets without a partner stay as text.
    const std::pair<const char*, const char*> tags[] = {
        {"plain", "plain"}, {"<b>x</b>", "x"},   {"a < b", "a < b"}, {"x<a>y<b", "xy<b"},
        {"<<a>>", ">"},     {"a>b<c>d", "a>bd"}, {"<>", ""},         {"<a><b>x<", "x<"},
    };
    for (const auto& [input, expected] : tags)
        EXPECT_EQ(StripTags(Q(input)), Q(expected)) << input;

    // Separators, decimal points and units are dropped without any scaling, so 1.5 MB reads as 15,
    // not as a number of bytes.
    const std::pair<const char*, const char*> digits[] = {
        {"1,234 K", "1234"},
        {"1.5 MB", "15"},
        {"none", ""},
        {"\xd9\xa1\xd9\xa2 7", "7"}, // Arabic-Indic digits are not counted
    };
    for (const auto& [input, expected] : digits)
        EXPECT_EQ(DigitsOnly(Q(input)), Q(expected)) << input;
}

// ---- the page ----------------------------------------------------------------

TEST(ParseVersionsPage, TheExampleRowsGiveTheirSizeAndLine) {
    const QString fileRow = QStringLiteral(
        "<tr BGCOLOR=#EEEEEE>\r\n<td BGCOLOR=#FFFFFF><STRONG>tool.exe</STRONG></td>"
        "<td>suite1.zip</td><td>Main&nbsp;program</td><td>5.0.0.334</td><td>12 May</td>"
        "<td>2,048,000</td><td>1A2B3C</td></tr>\r\n");
    const Parsed parsed = Parse(Page(Row({"suite1.zip", "12 May", "1,234 K"}), fileRow));
    ASSERT_TRUE(parsed.hasList);
    EXPECT_EQ(parsed.sizes, (std::vector<std::pair<QString, int64_t>>{{"suite1.zip", 1234}}));
    // Cell 5, the date, is left out and each of the other six cells is followed by a tab, the last
    // one included. The size in cell 6 stays text with its commas, unlike the archive size, which
    // becomes the number 1234.
    EXPECT_EQ(
        parsed.lines,
        std::vector<QString>{"tool.exe\tsuite1.zip\tMainprogram\t5.0.0.334\t2,048,000\t1A2B3C\t"});
}

TEST(ParseVersionsPage, MarkersDecideWhetherThereIsAList) {
    const QString rows = Row({"a.zip", "", "1"});
    const QString good = Page(rows, {});
    QString capitalStart = good;
    capitalStart.replace("zipped files", "Zipped Files");
    // Moves the second marker in front of the first one; it must come after the start marker to
    // count.
    const QString markerFirst = QStringLiteral("(descending date order)...") +
                                Page(rows, {}).replace("(descending date order)...", "");
    // Clean-up runs before the markers are looked for: two blanks shrink to one and the marker
    // still matches, while a line break vanishes and leaves "descendingdate", which does not.
    QString twoBlanks = good;
    twoBlanks.replace("descending date", "descending  date");
    QString lineBreak = good;
    lineBreak.replace("descending date", "descending\r\ndate");

    const std::pair<QString, bool> cases[] = {
        {good, true},      {capitalStart, false}, {markerFirst, false},
        {twoBlanks, true}, {lineBreak, false},    {QString(), false},
    };
    for (const auto& [page, hasList] : cases) {
        const Parsed parsed = Parse(page);
        EXPECT_EQ(parsed.hasList, hasList) << page.toStdString();
        // Without a list the archive rows are not read either, so the caller's size list stays
        // untouched.
        EXPECT_EQ(parsed.sizes.size(), hasList ? 1u : 0u) << page.toStdString();
        EXPECT_TRUE(parsed.lines.empty());
    }
}

TEST(ParseVersionsPage, ArchiveRowsGiveSizesFromTheirDigits) {
    // A row needs three cells to give an entry, and further cells are ignored. short.zip has two
    // and is skipped without ending the part. A size without digits counts as 0, a repeated
    // archive name gives a second entry, and 2147483647 is the largest size accepted.
    const QString rows = Row({"one.zip", "1 May", "1,234 K"}) + Row({"two.zip", "", "none"}) +
                         Row({"three.zip", "", "1.5 MB", "ignored 99"}) +
                         Row({"short.zip", "2 cells"}) + Row({"one.zip", "again", "2147483647"}) +
                         QStringLiteral("<tr><td>x <b>bold</b></td><td></td><td>7</td></tr>");
    const Parsed parsed = Parse(Page(rows, {}));
    ASSERT_TRUE(parsed.hasList);
    EXPECT_EQ(parsed.sizes, (std::vector<std::pair<QString, int64_t>>{{"one.zip", 1234},
                                                                      {"two.zip", 0},
                                                                      {"three.zip", 15},
                                                                      {"one.zip", 2147483647},
                                                                      {"x bold", 7}}));
}

TEST(ParseVersionsPage, AnArchiveSizeBeyondThirtyTwoBitsRaisesAfterTheEarlierEntries) {
    const QString rows = Row({"first.zip", "", "10"}) + Row({"huge.zip", "", "2147483648"}) +
                         Row({"after.zip", "", "5"});
    // Calls the parser directly, because Parse would lose the entries made before the exception.
    // The size 2147483648 is one above the limit, so first.zip is recorded and after.zip is never
    // reached.
    SizeList sizes;
    EXPECT_THROW(
        ParseVersionsPage(Page(rows, Row({"1", "2", "3", "4", "5", "6", "7"})), sizes.list),
        EConvertError);
    EXPECT_EQ(sizes.Entries(), (std::vector<std::pair<QString, int64_t>>{{"first.zip", 10}}));
}

TEST(ParseVersionsPage, FileRowsGiveALineOnlyWithSevenCells) {
    struct Case {
        const char* what;
        QString rows;
        std::vector<QString> lines;
    };
    // A row with too few cells gives no line, whereas a row without any readable cell stops the
    // reading of its table, so later good rows are lost. An unclosed cell matters only before the
    // seventh: after it the line is already complete, before it the row has just six cells. Tag
    // names are matched in lower case.
    const Case cases[] = {
        {"six cells", Row({"1", "2", "3", "4", "5", "6"}), {}},
        {"nine cells", Row({"1", "2", "3", "4", "5", "6", "7", "8", "9"}), {"1\t2\t3\t4\t6\t7\t"}},
        {"empty cells and a lone <",
         Row({"a < b", "", " c ", "", "", "", ""}),
         {"a < b\t\t c \t\t\t\t"}},
        {"a <td> without </td> after cell 7",
         Row({"1", "2", "3", "4", "5", "6", "7"}).replace("</tr>", "<td>8</tr>"),
         {"1\t2\t3\t4\t6\t7\t"}},
        {"a <td> without </td> before cell 7",
         QStringLiteral(
             "<tr><td>1</td><td>2</td><td>3</td><td>4</td><td>5</td><td>6</td><td>7</tr>"),
         {}},
        {"a row without <td> ends the part",
         Row({"a", "2", "3", "4", "5", "6", "7"}) + QStringLiteral("<tr><th>File</th></tr>") +
             Row({"b", "2", "3", "4", "5", "6", "7"}),
         {"a\t2\t3\t4\t6\t7\t"}},
        {"capital cell tags end the part",
         QStringLiteral("<tr><TD>x</TD></tr>") + Row({"b", "2", "3", "4", "5", "6", "7"}),
         {}},
        {"text between rows and cells is ignored",
         QStringLiteral("junk<tr> <td>1</td>x<td>2</td><td>3</td><td>4</td><td>5</td><td>6</td>"
                        "<td>7</td> </tr>junk"),
         {"1\t2\t3\t4\t6\t7\t"}},
        {"a <tr> without </tr> ends the walk",
         Row({"a", "2", "3", "4", "5", "6", "7"}) + QStringLiteral("<tr><td>b</td>"),
         {"a\t2\t3\t4\t6\t7\t"}},
    };
    for (const Case& c : cases) {
        // The page's own closing tags would close an unfinished row: leave them off.
        QString page = Page({}, c.rows);
        page.truncate(page.lastIndexOf(QStringLiteral("</table>")));
        const Parsed parsed = Parse(page);
        ASSERT_TRUE(parsed.hasList) << c.what;
        EXPECT_EQ(parsed.lines, c.lines) << c.what;
    }
}

// The row without cells costs b.zip its entry, but the parser goes on at the file table's marker
// and still reads that table.
TEST(ParseVersionsPage, AnArchiveRowWithoutCellsEndsTheArchivePartOnly) {
    const QString archiveRows =
        Row({"a.zip", "", "1"}) + QStringLiteral("<tr><th>x</th></tr>") + Row({"b.zip", "", "2"});
    const Parsed parsed = Parse(Page(archiveRows, Row({"f", "a.zip", "", "", "", "", ""})));
    EXPECT_EQ(parsed.sizes, (std::vector<std::pair<QString, int64_t>>{{"a.zip", 1}}));
    EXPECT_EQ(parsed.lines, std::vector<QString>{"f\ta.zip\t\t\t\t\t"});
}

TEST(ParseVersionsPage, OnlyHeaderRowsGiveAnEmptyList) {
    // Both markers are present, so the result is an empty list and not null.
    const Parsed parsed = Parse(Page({}, {}));
    EXPECT_TRUE(parsed.hasList);
    EXPECT_TRUE(parsed.lines.empty());
    EXPECT_TRUE(parsed.sizes.empty());
}

} // namespace
