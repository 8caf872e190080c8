#include "platform/vcl/Grids.h"

#include "platform/rtl/SysUtils.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>

// The grid's cells as a Qt table model: the fixed row and column are the model's headers, every
// other cell an item. The texts stay in the grid; the model hands the view only what a cell
// shows, so that neither a repaint nor a header's size hint lays out a long text whole, and a
// changed cell is found by its address, never by a search.
class TGridModel : public QAbstractTableModel {
public:
    TGridModel(TStringGrid& grid, QObject* parent) : QAbstractTableModel(parent), fGrid(grid) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : fRows;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : fCols;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return QVariant();
        const QString& text =
            Text(index.column() + fGrid.fFixedCols, index.row() + fGrid.fFixedRows);
        // The editor works on the whole text; the view paints what a cell shows.
        return role == Qt::EditRole ? text : ShownPart(text, TStringGrid::kShownLength);
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || role != Qt::EditRole)
            return false;
        fGrid.CellAt(index.column() + fGrid.fFixedCols, index.row() + fGrid.fFixedRows) =
            value.toString();
        Q_EMIT dataChanged(index, index);
        return true;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole)
            return QVariant();
        // Without a fixed row or column the header is hidden and shows nothing either.
        const bool horizontal = orientation == Qt::Horizontal;
        if (horizontal ? fGrid.fFixedRows == 0 : fGrid.fFixedCols == 0)
            return QString();
        const QString& text =
            horizontal ? Text(section + fGrid.fFixedCols, 0) : Text(0, section + fGrid.fFixedRows);
        return ShownPart(text, TStringGrid::kShownLength);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid())
            return Qt::NoItemFlags;
        const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        return fGrid.fOptions.count(goEditing) ? flags | Qt::ItemIsEditable : flags;
    }

    // Tells the view that one cell of the grid changed.
    void CellChanged(int col, int row) {
        const int viewRow = row - fGrid.fFixedRows, viewCol = col - fGrid.fFixedCols;
        if (viewRow < 0 && viewCol < 0)
            return; // the corner shows nothing
        if (viewRow < 0)
            Q_EMIT headerDataChanged(Qt::Horizontal, viewCol, viewCol);
        else if (viewCol < 0)
            Q_EMIT headerDataChanged(Qt::Vertical, viewRow, viewRow);
        else
            Q_EMIT dataChanged(index(viewRow, viewCol), index(viewRow, viewCol));
    }

    // Brings the model's rows and columns to the grid's counts; the view keeps the widths of
    // the columns that stay.
    void Resize(int rows, int cols) {
        if (rows < fRows) {
            beginRemoveRows(QModelIndex(), rows, fRows - 1);
            fRows = rows;
            endRemoveRows();
        } else if (rows > fRows) {
            beginInsertRows(QModelIndex(), fRows, rows - 1);
            fRows = rows;
            endInsertRows();
        }
        if (cols < fCols) {
            beginRemoveColumns(QModelIndex(), cols, fCols - 1);
            fCols = cols;
            endRemoveColumns();
        } else if (cols > fCols) {
            beginInsertColumns(QModelIndex(), fCols, cols - 1);
            fCols = cols;
            endInsertColumns();
        }
    }

    // Every cell may show elsewhere: the fixed counts changed.
    template <typename Change> void Reset(Change change) {
        beginResetModel();
        change();
        fRows = std::max(0, fGrid.fRowCount - fGrid.fFixedRows);
        fCols = std::max(0, fGrid.fColCount - fGrid.fFixedCols);
        endResetModel();
    }

private:
    const QString& Text(int col, int row) const {
        static const QString empty;
        // Between a change of the counts and the view's notice of it, a cell may be gone.
        if (row < 0 || col < 0 || col >= fGrid.fCellCols ||
            size_t(row) * size_t(fGrid.fCellCols) + size_t(col) >= fGrid.fCells.size())
            return empty;
        return fGrid.CellAt(col, row);
    }

    TStringGrid& fGrid;
    int fRows = 0;
    int fCols = 0;
};

TStringGrid::TStringGrid(TComponent* owner)
    : TWinControl(owner, new QTableView), fTable(static_cast<QTableView*>(Widget())),
      fModel(new TGridModel(*this, Widget())), fCanvas(Widget(), kShownLength) {
    fTable->setModel(fModel);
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
    QObject::connect(fTable->selectionModel(), &QItemSelectionModel::currentChanged, fTable,
                     [this](const QModelIndex& current, const QModelIndex& previous) {
                         CurrentCellChanged(current, previous);
                     });
    fOptions = {goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect};
    SetOptions(fOptions);
    SetDefaultRowHeight(fDefaultRowHeight);
    Rebuild();
    SetBounds(0, 0, 320, 120);
}

// The view outlives the cells (the base class frees it): it must not reach them meanwhile.
TStringGrid::~TStringGrid() {
    fTable->setModel(nullptr);
    delete fModel;
}

void TStringGrid::CheckCell(int col, int row) const {
    if (col < 0 || col >= fColCount || row < 0 || row >= fRowCount)
        throw Exception(QStringLiteral("Grid index out of range"));
}

// Sizes the cells and the Qt table to the grid's counts.
void TStringGrid::Rebuild() {
    // Widths the user dragged stay as they are.
    for (int col = fFixedCols; col < std::min(int(fColWidths.size()), fColCount); ++col)
        if (col - fFixedCols < fModel->columnCount())
            fColWidths[size_t(col)] = fTable->columnWidth(col - fFixedCols);
    if (fColCount == fCellCols) {
        fCells.resize(size_t(fRowCount) * size_t(fColCount));
    } else {
        std::vector<QString> cells(size_t(fRowCount) * size_t(fColCount));
        const size_t rowsKept =
            std::min(fCells.size() / size_t(std::max(fCellCols, 1)), size_t(fRowCount));
        const int colsKept = std::min(fCellCols, fColCount);
        for (size_t row = 0; row < rowsKept; ++row)
            for (int col = 0; col < colsKept; ++col)
                cells[row * size_t(fColCount) + size_t(col)] =
                    std::move(fCells[row * size_t(fCellCols) + size_t(col)]);
        fCells = std::move(cells);
        fCellCols = fColCount;
    }
    fColWidths.resize(size_t(fColCount), fDefaultColWidth);

    fModel->Resize(fRowCount - fFixedRows, fColCount - fFixedCols);
    fTable->horizontalHeader()->setVisible(fFixedRows > 0);
    fTable->verticalHeader()->setVisible(fFixedCols > 0);
    for (int col = 0; col < fColCount; ++col)
        SetColWidths(col, fColWidths[size_t(col)]);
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
    fModel->Reset([&] { fFixedCols = count; });
    Rebuild();
}

void TStringGrid::SetFixedRows(int count) {
    if (count < 0 || count > 1 || count >= fRowCount)
        throw Exception(QStringLiteral("Fixed row count must be less than row count"));
    fModel->Reset([&] { fFixedRows = count; });
    Rebuild();
}

const QString& TStringGrid::Cells(int col, int row) const {
    CheckCell(col, row);
    return CellAt(col, row);
}

void TStringGrid::SetCells(int col, int row, const QString& text) {
    CheckCell(col, row);
    CellAt(col, row) = text;
    fModel->CellChanged(col, row);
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
    const QModelIndex current = fTable->currentIndex();
    return current.isValid() ? current.column() + fFixedCols : fFixedCols;
}

int TStringGrid::Row() const {
    const QModelIndex current = fTable->currentIndex();
    return current.isValid() ? current.row() + fFixedRows : fFixedRows;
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
    fTable->setCurrentIndex(fModel->index(row - fFixedRows, col - fFixedCols));
}

void TStringGrid::CurrentCellChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (fRefusing || !current.isValid())
        return;
    if (AskSelect(current.column() + fFixedCols, current.row() + fFixedRows))
        return;
    // Back to the former cell, without asking about it again.
    fRefusing = true;
    fTable->setCurrentIndex(previous);
    fRefusing = false;
}
