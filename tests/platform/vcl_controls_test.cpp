/*
 * Exercises the controls from both sides: values are set through a control's own methods, then
 * read back through them and through the Qt widget that Widget() returns. Progress bars, lists,
 * grids, buttons and labels are tested alone, without an owner, while the alignment tests share
 * one form with nested panels. Handlers are plain callables assigned to members such as OnClick,
 * and the tests check their sender, their effect and what happens when they throw. Layout tests
 * compare exact pixel rectangles, so their numbers depend on the sizes set in LaidOutForm.
 */
#include "platform/crash/CrashHandler.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/CheckLst.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/support/RecordingPresenter.h"
#include "tests/support/TestHttpServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// ---- progress bar ----------------------------------------------------------

TEST(ProgressBar, KeepsItsPositionWithinItsRange) {
    // One row of the table: the steps run on a fresh bar, and position and max are what must hold
    // afterwards.
    struct Case {
        const char* what;
        std::function<void(TProgressBar&)> steps;
        int position;
        int max;
    };
    const std::vector<Case> cases = {
        {"beyond the maximum", [](TProgressBar& b) { b.SetPosition(150); }, 100, 100},
        {"below the minimum", [](TProgressBar& b) { b.SetPosition(-5); }, 0, 100},
        {"maximum lowered below it",
         [](TProgressBar& b) {
             b.SetPosition(50);
             // Lowering the maximum pulls the position down with it, from 50 to 20.
             b.SetMax(20);
         },
         20, 20},
        {"maximum to 0 and up again",
         [](TProgressBar& b) {
             b.SetPosition(70);
             b.SetMax(0);
             // The position went to 0 with the maximum, and raising the maximum again does not
             // bring the 70 back.
             b.SetMax(1000);
         },
         0, 1000},
        {"maximum raised keeps it",
         [](TProgressBar& b) {
             b.SetPosition(40);
             b.SetMax(500);
         },
         40, 500},
        {"step to the maximum",
         [](TProgressBar& b) {
             b.SetPosition(90);
             // 90 plus the default step of 10 lands exactly on 100 and stays there; the wrap to 0
             // comes with a step taken from the maximum, as in the next case.
             b.StepIt();
         },
         100, 100},
        {"step past the maximum starts over",
         [](TProgressBar& b) {
             b.SetPosition(100);
             b.StepIt();
         },
         0, 100},
        {"StepBy stops at the maximum",
         [](TProgressBar& b) {
             b.SetMax(3000);
             b.StepBy(2000);
             // 2000 + 2000 would be 4000; StepBy stops at 3000, where StepIt would start over.
             b.StepBy(2000);
         },
         3000, 3000},
    };
    for (const Case& c : cases) {
        TProgressBar bar(nullptr);
        // The cases count on these defaults, and on a maximum of 100 where they set none.
        EXPECT_EQ(bar.Min(), 0);
        EXPECT_EQ(bar.Step(), 10);
        c.steps(bar);
        EXPECT_EQ(bar.Position(), c.position) << c.what;
        EXPECT_EQ(bar.Max(), c.max) << c.what;
    }
}

// ---- check list box --------------------------------------------------------

TEST(CheckListBox, SortedItemsKeepTheirValuesAndThreeStates) {
    TCheckListBox box(nullptr);
    box.SetSorted(true);
    box.SetAllowGrayed(true);
    // AddItem returns the index at which the item landed. Alpha.zip goes in front of beta.zip,
    // gamma.zip goes last at 2, and alpha.zip, equal when case is ignored, follows Alpha.zip at 1.
    EXPECT_EQ(box.AddItem("beta.zip", 4), 0);
    EXPECT_EQ(box.AddItem("Alpha.zip", 7), 0);
    EXPECT_EQ(box.AddItem("gamma.zip", 2), 2);
    EXPECT_EQ(box.AddItem("alpha.zip", 9), 1); // after the equal text
    ASSERT_EQ(box.Count(), 4);
    const QStringList texts{box.Items(0), box.Items(1), box.Items(2), box.Items(3)};
    EXPECT_EQ(texts, (QStringList{"Alpha.zip", "alpha.zip", "beta.zip", "gamma.zip"}));
    // The values move with their texts: beta.zip was added at 0 with value 4 and has been pushed
    // to index 2.
    EXPECT_EQ(box.ItemData(0), 7);
    EXPECT_EQ(box.ItemData(2), 4);

    EXPECT_EQ(box.State(0), cbUnchecked);
    box.SetState(0, cbGrayed);
    box.SetChecked(2, true);
    EXPECT_EQ(box.State(0), cbGrayed);
    // A grayed item does not count as checked, so Checked alone cannot tell it from an unchecked
    // one.
    EXPECT_FALSE(box.Checked(0));
    EXPECT_TRUE(box.Checked(2));
    box.SetChecked(2, false);
    EXPECT_EQ(box.State(2), cbUnchecked);

    // The user's clicks pass through the grayed state only when it is allowed.
    auto* list = static_cast<QListWidget*>(box.Widget());
    EXPECT_TRUE(list->item(1)->flags() & Qt::ItemIsUserTristate);
    // The change must reach items already in the list, not just those added later.
    box.SetAllowGrayed(false);
    EXPECT_FALSE(list->item(1)->flags() & Qt::ItemIsUserTristate);

    // Four items give the indexes 0 to 3, so 4 is the first one out of range.
    EXPECT_THROW(box.State(4), Exception);
    box.Clear();
    EXPECT_EQ(box.Count(), 0);
}

TEST(CheckListBox, UnsortedAppendsAndItemsTakeTheItemHeight) {
    TCheckListBox box(nullptr);
    box.AddItem("b");
    box.AddItem("a");
    EXPECT_EQ(box.Items(0), "b");
    // Set after the items were added, so the height has to apply to existing ones too.
    box.SetItemHeight(13);
    box.Widget()->resize(200, 100);
    auto* list = static_cast<QListWidget*>(box.Widget());
    EXPECT_EQ(list->visualItemRect(list->item(1)).height(), 13);
    // Turning sorting on reorders what is already there.
    box.SetSorted(true);
    EXPECT_EQ(box.Items(0), "a");
}

// ---- string grid -----------------------------------------------------------

TEST(StringGrid, CellsIncludingTheFixedOnesShowWhereTheyBelong) {
    TStringGrid grid(nullptr);
    // The counts include the fixed column 0 and the fixed row 0.
    grid.SetColCount(9);
    grid.SetRowCount(20);
    grid.SetCells(1, 0, "filename");
    grid.SetCells(0, 3, "OK");
    grid.SetCells(4, 3, "5.0.0.334");
    EXPECT_EQ(grid.Cells(1, 0), "filename");
    EXPECT_EQ(grid.Cells(0, 3), "OK");
    EXPECT_EQ(grid.Cells(4, 3), "5.0.0.334");
    // A cell that was never set reads as empty text; this is the last valid one.
    EXPECT_EQ(grid.Cells(8, 19), "");

    // The Qt model leaves out the fixed column and row, which become its headers, so 9 by 20 turns
    // into 8 by 19. Its indexes are one lower and put the row first: grid cell (4, 3) is model
    // index (2, 3), and the fixed cell (0, 3) is vertical header section 2.
    const QAbstractItemModel* shown = static_cast<QTableView*>(grid.Widget())->model();
    EXPECT_EQ(shown->columnCount(), 8);
    EXPECT_EQ(shown->rowCount(), 19);
    EXPECT_EQ(shown->headerData(0, Qt::Horizontal).toString(), "filename");
    EXPECT_EQ(shown->headerData(2, Qt::Vertical).toString(), "OK");
    EXPECT_EQ(shown->data(shown->index(2, 3)).toString(), "5.0.0.334");
    // Rows without a mark show no row number.
    EXPECT_EQ(shown->headerData(10, Qt::Vertical).toString(), "");

    // Shrinking keeps what stays inside; growing brings empty cells.
    grid.SetRowCount(4);
    // With 4 rows, rows 0 to 3 survive, so the text in row 3 is still there after growing.
    grid.SetRowCount(30);
    EXPECT_EQ(grid.Cells(4, 3), "5.0.0.334");
    EXPECT_EQ(grid.Cells(4, 25), "");
    // Columns run from 0 to 8 and rows from 0 to 29, so these are the first indexes outside, once
    // for reading and once for writing.
    EXPECT_THROW(grid.Cells(9, 0), Exception);
    EXPECT_THROW(grid.SetCells(0, 30, "x"), Exception);
}

TEST(StringGrid, ColumnWidthsAndTextMeasureInTheGridsFont) {
    TStringGrid grid(nullptr);
    grid.SetColCount(9);
    EXPECT_EQ(grid.ColWidths(0), 64);
    EXPECT_EQ(grid.ColWidths(5), 64);
    // The width of the fixed column is the width of the table's vertical header.
    grid.SetColWidths(0, 24);
    grid.SetColWidths(5, 130);
    EXPECT_EQ(grid.ColWidths(0), 24);
    EXPECT_EQ(grid.ColWidths(5), 130);
    auto* table = static_cast<QTableView*>(grid.Widget());
    EXPECT_EQ(table->verticalHeader()->width(), 24);
    // A column the user widened keeps its width when the grid changes size.
    table->horizontalHeader()->resizeSection(2, 150);
    // Header section 2 is grid column 3, because the fixed column is not a section.
    EXPECT_EQ(grid.ColWidths(3), 150);
    grid.SetRowCount(20);
    // Going from 9 to 12 columns adds 9 to 11, which start at the default width of 64.
    grid.SetColCount(12);
    EXPECT_EQ(grid.ColWidths(3), 150);
    EXPECT_EQ(grid.ColWidths(5), 130);
    EXPECT_EQ(grid.ColWidths(11), 64);

    // The font is changed on the Qt widget directly, so the canvas has to measure with the
    // widget's current font rather than one taken earlier.
    QFont font = grid.Widget()->font();
    font.setPixelSize(20);
    grid.Widget()->setFont(font);
    const QString text = "PL5Occasional.dll";
    EXPECT_EQ(grid.Canvas()->TextWidth(text), QFontMetrics(font).horizontalAdvance(text));
    EXPECT_GT(grid.Canvas()->TextWidth(text), grid.Canvas()->TextWidth("a.dll"));
}

TEST(StringGrid, ShownPartStopsAtTheLengthAndKeepsSurrogatePairsWhole) {
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // one character, two units
    // Each entry holds a text, a length in UTF-16 units and the part expected. "ab" plus the clef
    // is 4 units, and cutting at 3 would split the pair, so just "ab" remains; "a" plus the clef
    // is exactly 3 and stays whole. A length of -1 leaves the text uncut.
    const std::vector<std::tuple<QString, qsizetype, QString>> cases = {
        {"abcdef", 3, "abc"},   {"abc", 3, "abc"},
        {"ab", 3, "ab"},        {"abc", -1, "abc"},
        {"ab" + clef, 3, "ab"}, {"a" + clef + "b", 3, "a" + clef},
        {clef, 1, ""},          {"", 0, ""},
    };
    for (const auto& [text, length, shown] : cases)
        EXPECT_EQ(ShownPart(text, length), shown) << text.toStdString() << " " << length;
}

// A cell of 30 MiB from a page: the grid keeps it whole but lays out only what a cell shows.
TEST(StringGrid, AHugeCellKeepsItsTextAndShowsItsFirstCharacters) {
    // 30 << 20 is 31,457,280 characters.
    const QString huge(qsizetype{30} << 20, u'W');
    TStringGrid grid(nullptr);
    grid.SetColCount(9);
    grid.SetRowCount(20);
    // One cell in the body, one in the fixed column and one in the fixed row, because the model
    // hands these out in three ways: as data, as vertical header and as horizontal header.
    grid.SetCells(1, 3, huge);
    grid.SetCells(0, 3, huge);
    grid.SetCells(2, 0, huge);
    // Compared with == inside EXPECT_TRUE, so that a failure does not print both huge texts.
    for (const auto& [col, row] : {std::pair{1, 3}, {0, 3}, {2, 0}})
        EXPECT_TRUE(grid.Cells(col, row) == huge) << col << "," << row;

    const QString shownPart = huge.left(TStringGrid::kShownLength);
    const QAbstractItemModel* shown = static_cast<QTableView*>(grid.Widget())->model();
    EXPECT_EQ(shown->data(shown->index(2, 0)).toString(), shownPart);
    EXPECT_EQ(shown->headerData(2, Qt::Vertical).toString(), shownPart);
    EXPECT_EQ(shown->headerData(1, Qt::Horizontal).toString(), shownPart);
    // An editor works on the whole text.
    EXPECT_EQ(shown->data(shown->index(2, 0), Qt::EditRole).toString().size(), huge.size());
    // Measuring stops at the shown length too, so a huge text costs no more to measure than its
    // visible part.
    EXPECT_EQ(grid.Canvas()->TextWidth(huge), grid.Canvas()->TextWidth(shownPart));
}

// Painting a grid whose cells hold 30 MiB each costs what a grid does whose cells hold only the
// characters that a cell shows, and stays within a small factor of a grid of short names
// (laying the whole texts out costs tens of thousands of times more). The grids are painted in
// turn and the best of several rounds compared, so that a busy machine weighs on all alike.
TEST(StringGrid, RepaintCostsTheSameWhateverACellHolds) {
    // Builds a grid with the same text in all 180 cells, fixed ones included, and a fixed widget
    // size, so that the grids differ in their text alone.
    auto filled = [](const QString& text) {
        auto grid = std::make_unique<TStringGrid>(nullptr);
        grid->SetColCount(9);
        grid->SetRowCount(20);
        for (int row = 0; row < 20; ++row)
            for (int col = 0; col < 9; ++col)
                grid->SetCells(col, row, text);
        grid->Widget()->resize(800, 450);
        return grid;
    };
    const auto hugeGrid = filled(QString(qsizetype{30} << 20, u'x'));
    const auto shownGrid = filled(QString(TStringGrid::kShownLength, u'x'));
    const auto smallGrid = filled(QStringLiteral("PL5Occasional.dll"));
    auto paintTime = [](TStringGrid& grid) {
        // Created before the clock starts, so that the time covers the painting and not the
        // allocation.
        QPixmap canvas(grid.Widget()->size());
        const auto start = std::chrono::steady_clock::now();
        grid.Widget()->render(&canvas);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Start values far above any real time, so the first round replaces them.
    double hugeBest = 1e9, shownBest = 1e9, smallBest = 1e9;
    for (int round = 0; round < 5; ++round) {
        smallBest = std::min(smallBest, paintTime(*smallGrid));
        shownBest = std::min(shownBest, paintTime(*shownGrid));
        hugeBest = std::min(hugeBest, paintTime(*hugeGrid));
    }
    // The first ratio compares two grids that show identical characters, so it can be tight; the
    // second allows for the longer visible text compared with a short name.
    EXPECT_LT(hugeBest / shownBest, 3.0) << hugeBest << " s against " << shownBest << " s";
    EXPECT_LT(hugeBest / smallBest, 50.0) << hugeBest << " s against " << smallBest << " s";
}

TEST(StringGrid, SelectCellCanRefuseACell) {
    TStringGrid grid(nullptr);
    std::vector<std::pair<int, int>> asked;
    // The handler is asked before the selection moves and answers through the canSelect reference.
    grid.OnSelectCell = [&](TObject* sender, int col, int row, bool& canSelect) {
        EXPECT_EQ(sender, &grid);
        asked.emplace_back(col, row);
        canSelect = col != 3;
    };
    grid.SelectCell(2, 2);
    grid.SelectCell(3, 1);
    // Both cells were asked about, but the refused (3, 1) leaves the selection at (2, 2).
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{2, 2}, {3, 1}}));
    EXPECT_EQ(grid.Col(), 2);
    EXPECT_EQ(grid.Row(), 2);
}

// ---- captions --------------------------------------------------------------

TEST(Captions, DoubledAmpersandShowsOneAndASingleOneMarksTheKey) {
    // Pairs are read from the left: in "a&&&b" the first two give one ampersand and the third, a
    // key mark, disappears. A single one at the end disappears as well.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Download Folders && Settings", "Download Folders & Settings"},
        {"&Connect", "Connect"},
        {"a&&&b", "a&b"},
        {"plain", "plain"},
        {"end&", "end"},
    };
    for (const auto& [caption, shown] : cases)
        EXPECT_EQ(StripAccelChars(caption), shown) << caption.toStdString();
    TLabel label(nullptr);
    label.SetCaption("proxy && port");
    EXPECT_EQ(label.Caption(), "proxy && port");
    // Caption returns the text as it was set, but the width is measured on the text as shown, with
    // one ampersand.
    EXPECT_EQ(label.Width(),
              QFontMetrics(label.Widget()->font()).horizontalAdvance("proxy & port"));
}

// ---- placement -------------------------------------------------------------

struct LaidOutForm {
    TForm form{nullptr};
    TPanel* bottom;
    TStringGrid* grid;
    TPanel* left;
    TPanel* right;
    TPanel* strip;
    TButton* button;
    TEdit* edit;

    LaidOutForm() {
        form.SetBounds(10, 10, 597, 448);
        grid = new TStringGrid(&form);
        grid->SetParent(&form);
        // The grid is created first but takes what the aligned panel leaves over, so creation
        // order must not decide the layout.
        grid->SetAlign(alClient);
        bottom = new TPanel(&form);
        bottom->SetParent(&form);
        bottom->SetBevelOuter(bvLowered);
        // An alBottom control keeps its own height and takes its width from the parent, so the
        // height is the size that matters here.
        bottom->SetHeight(230);
        bottom->SetAlign(alBottom);
        left = new TPanel(&form);
        left->SetParent(bottom);
        left->SetWidth(248);
        left->SetAlign(alLeft);
        right = new TPanel(&form);
        right->SetParent(bottom);
        right->SetBevelOuter(bvNone);
        right->SetAlign(alClient);
        button = new TButton(&form);
        button->SetParent(right);
        button->SetBounds(250, 10, 75, 25);
        // The right panel is 347 wide, so the button, ending at 250 + 75 = 325, keeps a gap of 22
        // to the right edge when the panel grows.
        button->SetAnchors({akTop, akRight});
        edit = new TEdit(&form);
        edit->SetParent(right);
        edit->SetBounds(10, 10, 100, 21);
        // Anchored on both sides, the edit keeps its two gaps and changes its width instead of
        // moving.
        edit->SetAnchors({akLeft, akTop, akRight});
        // Created last, still along the bottom under the left one: bottom comes before left.
        strip = new TPanel(&form);
        strip->SetParent(bottom);
        strip->SetHeight(36);
        strip->SetAlign(alBottom);
    }
};

TEST(Align, AlignedControlsShareTheirParentTopBottomLeftThenClient) {
    LaidOutForm f;
    // The bottom panel takes 230 of the 448 pixels of height, which leaves 218 for the grid.
    EXPECT_EQ(f.grid->Widget()->geometry(), QRect(0, 0, 597, 218));
    EXPECT_EQ(f.bottom->Widget()->geometry(), QRect(0, 218, 597, 230));
    // Inside the lowered bevel (1 pixel).
    EXPECT_EQ(f.strip->Widget()->geometry(), QRect(1, 229 - 36 + 0, 595, 36));
    // The bevel leaves 595 by 228 inside the bottom panel. The strip takes 36 of the height first,
    // so left and right get 192; right then starts at 1 + 248 = 249 and is 347 wide.
    EXPECT_EQ(f.left->Widget()->geometry(), QRect(1, 1, 248, 228 - 36));
    EXPECT_EQ(f.right->Widget()->geometry(), QRect(249, 1, 595 - 248, 228 - 36));

    // A hidden control takes no part in the layout, so the left panel gets the strip's 36 pixels
    // until it is shown again.
    f.strip->SetVisible(false);
    EXPECT_EQ(f.left->Height(), 228);
    f.strip->SetVisible(true);
    EXPECT_EQ(f.left->Height(), 228 - 36);
}

TEST(Align, ResizingKeepsAnchoredControlsAtTheirEdges) {
    LaidOutForm f;
    // The form grows by 100 each way. The height goes to the grid and the width to the right
    // panel, which moves the button from 250 to 350 and widens the edit from 100 to 200.
    f.form.SetClientWidth(697);
    f.form.SetClientHeight(548);
    EXPECT_EQ(f.grid->Widget()->geometry(), QRect(0, 0, 697, 318));
    EXPECT_EQ(f.bottom->Top(), 318);
    EXPECT_EQ(f.right->Width(), 447);
    EXPECT_EQ(f.button->Widget()->geometry(), QRect(350, 10, 75, 25));
    EXPECT_EQ(f.edit->Widget()->geometry(), QRect(10, 10, 200, 21));

    // The user's resize of the shown window reaches the layout as well.
    f.form.Show();
    f.form.Widget()->resize(597, 448);
    // The resize may reach the layout through the event loop, so the test pumps events until the
    // grid is back at 218.
    EXPECT_TRUE(PumpUntil([&] { return f.grid->Height() == 218; }));
    // The anchor returns the button to exactly where it began, with no drift from growing and
    // shrinking.
    EXPECT_EQ(f.button->Left(), 250);
}

// ---- buttons and the handler boundary --------------------------------------

TEST(Buttons, ClickRunsOnClickWithTheButtonAsSender) {
    TButton button(nullptr);
    TSpeedButton speed(nullptr);
    std::vector<TObject*> senders;
    button.OnClick = [&](TObject* sender) { senders.push_back(sender); };
    // Both buttons share one handler, so the sender is the one thing that tells them apart.
    speed.OnClick = button.OnClick;
    button.Click();
    // A click on the Qt widget must reach OnClick just as Click() does, and once per click.
    static_cast<QAbstractButton*>(button.Widget())->click();
    static_cast<QAbstractButton*>(speed.Widget())->click();
    EXPECT_EQ(senders, (std::vector<TObject*>{&button, &button, &speed}));

    button.Font()->SetStyle({fsBold});
    EXPECT_TRUE(button.Widget()->font().bold());
    EXPECT_EQ(button.Font()->Style(), TFontStyles{fsBold});
}

TEST(Buttons, AnExceptionInAClickIsShownAndTheButtonKeepsWorking) {
    // Records message boxes so that the test can inspect them afterwards.
    RecordingPresenter user;
    Application->Initialize();
    TButton button(nullptr);
    int clicks = 0;
    button.OnClick = [&](TObject*) {
        // The counter rises before the throw, so the first click fails and the second goes
        // through.
        if (++clicks == 1)
            throw Exception("Couldn't find My Documents folder location.");
    };
    testing::internal::CaptureStderr();
    button.Click();
    // The message must reach standard error as well as the box shown to the user.
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_NE(stderrText.find("Couldn't find My Documents folder location."), std::string::npos);
    button.Click();
    EXPECT_EQ(clicks, 2);
    // Fatal on a mismatch, because the lines below index the first box. The second click, which
    // did not throw, must not have added one.
    ASSERT_EQ(user.Boxes().size(), 1);
    EXPECT_EQ(user.Boxes()[0].type, mtError);
    EXPECT_EQ(user.Boxes()[0].text, "Couldn't find My Documents folder location.");
    EXPECT_EQ(user.Boxes()[0].buttons, TMsgDlgButtons{mbOK});

    // An abort is silent.
    button.OnClick = [](TObject*) { throw EAbort("quiet"); };
    button.Click();
    // Still the one box from before: EAbort ends the handler without telling the user.
    EXPECT_EQ(user.Boxes().size(), 1);
    // Clears the exception handler, which would otherwise outlive this test.
    SetExceptionHandler({});
}

// ---- status bar, edit ------------------------------------------------------

TEST(StatusBar, ShowsItsSimpleTextOnlyAsASimplePanel) {
    TStatusBar bar(nullptr);
    bar.SetSimpleText("contacting Pelloran site");
    EXPECT_EQ(bar.SimpleText(), "contacting Pelloran site");
    auto* label = bar.Widget()->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "contacting Pelloran site");
    // Tests isHidden and not isVisible, because the bar itself is never shown and isVisible would
    // be false in both states.
    EXPECT_TRUE(label->isHidden());
    bar.SetSimplePanel(true);
    EXPECT_FALSE(label->isHidden());
}

} // namespace
