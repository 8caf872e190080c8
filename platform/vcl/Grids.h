#pragma once
// The string grid: a table of texts with a fixed header row and a fixed first column.

#include "platform/vcl/Controls.h"

#include <QString>

#include <set>
#include <vector>

class QModelIndex;
class QTableView;
class TGridModel;

enum TGridOption {
    goFixedVertLine,
    goFixedHorzLine,
    goVertLine,
    goHorzLine,
    goRangeSelect,
    goDrawFocusSelected,
    goRowSizing,
    goColSizing,
    goRowMoving,
    goColMoving,
    goEditing,
    goTabs,
    goRowSelect,
    goAlwaysShowEditor,
    goThumbTracking
};
using TGridOptions = std::set<TGridOption>;

// Asked before a cell is selected; CanSelect starts true, false keeps the former cell.
using TSelectCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;

// Cells are addressed as (column, row). The fixed row and column (at most one of each) stay in
// place when the grid scrolls; they are the Qt table's headers, so the user widens a column by
// dragging its header's edge (goColSizing). A cell keeps its whole text but shows at most its
// first kShownLength characters, so that a repaint costs the same whatever a cell holds.
class TStringGrid : public TWinControl {
public:
    // The most characters of a cell that the grid lays out, paints and measures.
    static constexpr qsizetype kShownLength = 500;

    explicit TStringGrid(TComponent* owner);
    ~TStringGrid() override;

    int ColCount() const { return fColCount; }
    void SetColCount(int count);
    int RowCount() const { return fRowCount; }
    void SetRowCount(int count);
    int FixedCols() const { return fFixedCols; }
    void SetFixedCols(int count);
    int FixedRows() const { return fFixedRows; }
    void SetFixedRows(int count);

    // The text of a cell; the reference holds until the grid's row or column count changes.
    // Raises Exception for a cell outside the grid.
    const QString& Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& text);

    int ColWidths(int col) const;
    void SetColWidths(int col, int width);
    int DefaultColWidth() const { return fDefaultColWidth; }
    void SetDefaultColWidth(int width);
    int DefaultRowHeight() const { return fDefaultRowHeight; }
    void SetDefaultRowHeight(int height);

    const TGridOptions& Options() const { return fOptions; }
    void SetOptions(const TGridOptions& options);

    // Measures text in the grid's own font, as much of it as a cell shows.
    TCanvas* Canvas() { return &fCanvas; }

    // The selected cell, (column, row).
    int Col() const;
    int Row() const;
    // Selects a cell, asking OnSelectCell first.
    void SelectCell(int col, int row);

    TSelectCellEvent OnSelectCell;

private:
    friend class TGridModel;

    void Rebuild();
    void CheckCell(int col, int row) const;
    bool AskSelect(int col, int row);
    void CurrentCellChanged(const QModelIndex& current, const QModelIndex& previous);
    QString& CellAt(int col, int row) {
        return fCells[size_t(row) * size_t(fCellCols) + size_t(col)];
    }
    const QString& CellAt(int col, int row) const {
        return fCells[size_t(row) * size_t(fCellCols) + size_t(col)];
    }

    QTableView* fTable;
    TGridModel* fModel;     // owned by fTable
    bool fRefusing = false; // going back to the former cell after OnSelectCell refused one
    TCanvas fCanvas;
    int fColCount = 5;
    int fRowCount = 5;
    int fFixedCols = 1;
    int fFixedRows = 1;
    int fDefaultColWidth = 64;
    int fDefaultRowHeight = 24;
    TGridOptions fOptions;
    // Row by row in one block, fCellCols cells a row, so that a row's cells lie side by side.
    std::vector<QString> fCells;
    int fCellCols = 0;
    std::vector<int> fColWidths;
};
