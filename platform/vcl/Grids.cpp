#include "platform/vcl/Grids.h"

#include "platform/rtl/SysUtils.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>

TStringGrid::TStringGrid(TComponent* owner)
    : TWinControl(owner, new QTableWidget), fTable(static_cast<QTableWidget*>(Widget())),
      fCanvas(Widget()) {
    for (QHeaderView* header : {fTable->horizontalHeader(), fTable->verticalHeader()}) {
        header->setSectionsClickable(false);
        header->setHighlightSections(false);
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        header->setMinimumSectionSize(1);
    }
    fTable->horizontalHeader()->setStretchLastSection(false);
    fTable->setWordWrap(false);
    // A column that its widest text fits, plus a few pixels, shows every text whole; the item
    // view's own margins are wider than that, so a text is cut at the edge, not elided.
    fTable->setTextElideMode(Qt::ElideNone);
    fTable->setCornerButtonEnabled(false);
    QObject::connect(fTable, &QTableWidget::currentCellChanged, fTable,
                     [this](int row, int column, int previousRow, int previousColumn) {
                         CurrentCellChanged(row, column, previousRow, previousColumn);
                     });
    fOptions = {goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect};
    SetOptions(fOptions);
    SetDefaultRowHeight(fDefaultRowHeight);
    Rebuild();
    SetBounds(0, 0, 320, 120);
}

void TStringGrid::CheckCell(int col, int row) const {
    if (col < 0 || col >= fColCount || row < 0 || row >= fRowCount)
        throw Exception(QStringLiteral("Grid index out of range"));
}

// Sizes the Qt table to the grid and shows every cell's text again.
void TStringGrid::Rebuild() {
    // Widths the user dragged stay as they are.
    for (int col = fFixedCols; col < std::min(int(fColWidths.size()), fColCount); ++col)
        if (col - fFixedCols < fTable->columnCount())
            fColWidths[size_t(col)] = fTable->columnWidth(col - fFixedCols);
    fCells.resize(size_t(fRowCount));
    for (auto& row : fCells)
        row.resize(size_t(fColCount));
    fColWidths.resize(size_t(fColCount), fDefaultColWidth);

    const QSignalBlocker quiet(fTable);
    fTable->setColumnCount(fColCount - fFixedCols);
    fTable->setRowCount(fRowCount - fFixedRows);
    fTable->horizontalHeader()->setVisible(fFixedRows > 0);
    fTable->verticalHeader()->setVisible(fFixedCols > 0);
    for (int col = 0; col < fColCount; ++col) {
        if (col >= fFixedCols && !fTable->horizontalHeaderItem(col - fFixedCols))
            fTable->setHorizontalHeaderItem(col - fFixedCols, new QTableWidgetItem);
        SetColWidths(col, fColWidths[size_t(col)]);
    }
    for (int row = fFixedRows; row < fRowCount; ++row)
        if (!fTable->verticalHeaderItem(row - fFixedRows))
            fTable->setVerticalHeaderItem(row - fFixedRows, new QTableWidgetItem);
    for (int row = 0; row < fRowCount; ++row)
        for (int col = 0; col < fColCount; ++col)
            ShowCell(col, row);
}

void TStringGrid::ShowCell(int col, int row) {
    const QString& text = fCells[size_t(row)][size_t(col)];
    const bool fixedRow = row < fFixedRows, fixedCol = col < fFixedCols;
    if (fixedRow && fixedCol)
        return; // the corner shows nothing
    QTableWidgetItem* item = nullptr;
    if (fixedRow)
        item = fTable->horizontalHeaderItem(col - fFixedCols);
    else if (fixedCol)
        item = fTable->verticalHeaderItem(row - fFixedRows);
    else
        item = fTable->item(row - fFixedRows, col - fFixedCols);
    if (!item) {
        if (text.isEmpty())
            return;
        item = new QTableWidgetItem;
        fTable->setItem(row - fFixedRows, col - fFixedCols, item);
    }
    item->setText(text);
    if (!fixedRow && !fixedCol)
        item->setFlags(fOptions.count(goEditing)
                           ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                           : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

void TStringGrid::SetColCount(int count) {
    fColCount = std::max(count, fFixedCols + 1);
    Rebuild();
}

void TStringGrid::SetRowCount(int count) {
    fRowCount = std::max(count, fFixedRows + 1);
    Rebuild();
}

void TStringGrid::SetFixedCols(int count) {
    if (count < 0 || count > 1 || count >= fColCount)
        throw Exception(QStringLiteral("Fixed column count must be less than column count"));
    fFixedCols = count;
    fTable->clear();
    Rebuild();
}

void TStringGrid::SetFixedRows(int count) {
    if (count < 0 || count > 1 || count >= fRowCount)
        throw Exception(QStringLiteral("Fixed row count must be less than row count"));
    fFixedRows = count;
    fTable->clear();
    Rebuild();
}

QString TStringGrid::Cells(int col, int row) const {
    CheckCell(col, row);
    return fCells[size_t(row)][size_t(col)];
}

void TStringGrid::SetCells(int col, int row, const QString& text) {
    CheckCell(col, row);
    fCells[size_t(row)][size_t(col)] = text;
    ShowCell(col, row);
}

int TStringGrid::ColWidths(int col) const {
    if (col < 0 || col >= fColCount)
        throw Exception(QStringLiteral("Grid index out of range"));
    if (col < fFixedCols)
        return fColWidths[size_t(col)];
    return fTable->columnWidth(col - fFixedCols);
}

void TStringGrid::SetColWidths(int col, int width) {
    if (col < 0 || col >= fColCount)
        throw Exception(QStringLiteral("Grid index out of range"));
    fColWidths[size_t(col)] = width;
    if (col < fFixedCols)
        fTable->verticalHeader()->setFixedWidth(width);
    else
        fTable->setColumnWidth(col - fFixedCols, width);
}

void TStringGrid::SetDefaultColWidth(int width) {
    fDefaultColWidth = width;
    for (int col = 0; col < fColCount; ++col)
        SetColWidths(col, width);
}

void TStringGrid::SetDefaultRowHeight(int height) {
    fDefaultRowHeight = height;
    fTable->verticalHeader()->setDefaultSectionSize(height);
    fTable->horizontalHeader()->setFixedHeight(height);
}

void TStringGrid::SetOptions(const TGridOptions& options) {
    fOptions = options;
    fTable->setShowGrid(options.count(goVertLine) || options.count(goHorzLine));
    fTable->setSelectionMode(options.count(goRangeSelect) ? QAbstractItemView::ContiguousSelection
                                                          : QAbstractItemView::SingleSelection);
    fTable->setSelectionBehavior(options.count(goRowSelect) ? QAbstractItemView::SelectRows
                                                            : QAbstractItemView::SelectItems);
    fTable->setEditTriggers(options.count(goEditing) ? QAbstractItemView::AllEditTriggers
                                                     : QAbstractItemView::NoEditTriggers);
    fTable->horizontalHeader()->setSectionResizeMode(
        options.count(goColSizing) ? QHeaderView::Interactive : QHeaderView::Fixed);
    fTable->verticalHeader()->setSectionResizeMode(
        options.count(goRowSizing) ? QHeaderView::Interactive : QHeaderView::Fixed);
}

int TStringGrid::Col() const {
    return fTable->currentColumn() < 0 ? fFixedCols : fTable->currentColumn() + fFixedCols;
}

int TStringGrid::Row() const {
    return fTable->currentRow() < 0 ? fFixedRows : fTable->currentRow() + fFixedRows;
}

bool TStringGrid::AskSelect(int col, int row) {
    bool canSelect = true;
    Fire([&] {
        if (OnSelectCell)
            OnSelectCell(this, col, row, canSelect);
    });
    return canSelect;
}

void TStringGrid::SelectCell(int col, int row) {
    CheckCell(col, row);
    if (col < fFixedCols || row < fFixedRows)
        return;
    fTable->setCurrentCell(row - fFixedRows, col - fFixedCols);
}

void TStringGrid::CurrentCellChanged(int row, int column, int previousRow, int previousColumn) {
    if (row < 0 || column < 0)
        return;
    if (AskSelect(column + fFixedCols, row + fFixedRows))
        return;
    const QSignalBlocker quiet(fTable);
    fTable->setCurrentCell(previousRow, previousColumn);
}
