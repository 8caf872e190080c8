/*
 * Keeps the items in a QListWidget, whose items hold text, check state and the caller's value, so
 * a sort moves all three together. Methods that take an index pass it through CheckIndex first.
 * AddItem and SortItems build the same collator, so the search for a new item's place agrees with
 * the order the sort left.
 */
#include "platform/vcl/CheckLst.h"

#include "platform/rtl/SysUtils.h"

#include <QCollator>
#include <QListWidget>
#include <QLocale>
#include <QStyledItemDelegate>

namespace {

constexpr int DataRole = Qt::UserRole;

// Gives every item the list's item height.
class ItemHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Must start equal to fItemHeight, as the constructor does not copy that value over.
    int height = 13;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height);
        return size;
    }
};

Qt::CheckState ToQt(TCheckBoxState state) {
    switch (state) {
    case cbChecked:
        return Qt::Checked;
    case cbGrayed:
        return Qt::PartiallyChecked;
    // Leaves the switch for the common answer below, so a value outside the enumeration also
    // counts as unchecked.
    case cbUnchecked:
        break;
    }
    return Qt::Unchecked;
}

QCollator ListCollator() {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

TCheckListBox::TCheckListBox(TComponent* owner)
    : TWinControl(owner, new QListWidget), fList(static_cast<QListWidget*>(Widget())) {
    auto* delegate = new ItemHeightDelegate(fList);
    fDelegate = delegate;
    fList->setItemDelegate(delegate);
    fList->setUniformItemSizes(true);
    fList->setSelectionMode(QAbstractItemView::SingleSelection);
    SetBounds(0, 0, 121, 97);
}

// Valid indexes run from 0 to Count - 1, so an empty list refuses every index.
void TCheckListBox::CheckIndex(int index) const {
    if (index < 0 || index >= fList->count())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
}

int TCheckListBox::Count() const {
    return fList->count();
}

QString TCheckListBox::Items(int index) const {
    CheckIndex(index);
    return fList->item(index)->text();
}

// Binary search for the place after the last text that sorts lower or equal; the list must already
// be in collator order. For "b" in "a", "B", "c": middle 1 compares equal, so low becomes 2; then
// "c" is greater, so high becomes 2 and the answer is 2.
int TCheckListBox::SortedPlace(const QString& text) const {
    const QCollator collator = ListCollator();
    int low = 0, high = fList->count();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (collator.compare(fList->item(middle)->text(), text) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

int TCheckListBox::AddItem(const QString& text, intptr_t data) {
    auto* item = new QListWidgetItem(text);
    item->setData(DataRole, QVariant::fromValue<qlonglong>(data));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    if (fAllowGrayed)
        flags |= Qt::ItemIsUserTristate;
    item->setFlags(flags);
    // Qt draws a check box only for an item that has a check state, so the state is set even
    // though it is unchecked.
    item->setCheckState(Qt::Unchecked);
    const int index = fSorted ? SortedPlace(text) : fList->count();
    fList->insertItem(index, item);
    return index;
}

intptr_t TCheckListBox::ItemData(int index) const {
    CheckIndex(index);
    return intptr_t(fList->item(index)->data(DataRole).toLongLong());
}

void TCheckListBox::Delete(int index) {
    CheckIndex(index);
    // takeItem hands the item over to the caller, so it must be deleted here.
    delete fList->takeItem(index);
}

void TCheckListBox::Clear() {
    fList->clear();
}

TCheckBoxState TCheckListBox::State(int index) const {
    CheckIndex(index);
    switch (fList->item(index)->checkState()) {
    case Qt::Checked:
        return cbChecked;
    case Qt::PartiallyChecked:
        return cbGrayed;
    case Qt::Unchecked:
        break;
    }
    return cbUnchecked;
}

void TCheckListBox::SetState(int index, TCheckBoxState state) {
    CheckIndex(index);
    fList->item(index)->setCheckState(ToQt(state));
}

// Moves the item objects themselves out and back, which keeps their states and values. The stable
// sort leaves equal texts in their former order.
void TCheckListBox::SortItems() {
    std::vector<QListWidgetItem*> items;
    while (fList->count() > 0)
        items.push_back(fList->takeItem(0));
    const QCollator collator = ListCollator();
    std::stable_sort(items.begin(), items.end(), [&](QListWidgetItem* a, QListWidgetItem* b) {
        return collator.compare(a->text(), b->text()) < 0;
    });
    for (QListWidgetItem* item : items)
        fList->addItem(item);
}

// Switching sorting off keeps the present order; later items then go to the end.
void TCheckListBox::SetSorted(bool sorted) {
    fSorted = sorted;
    if (fSorted)
        SortItems();
}

void TCheckListBox::SetAllowGrayed(bool allow) {
    fAllowGrayed = allow;
    for (int i = 0; i < fList->count(); ++i) {
        QListWidgetItem* item = fList->item(i);
        item->setFlags(allow ? item->flags() | Qt::ItemIsUserTristate
                             : item->flags() & ~Qt::ItemIsUserTristate);
    }
}

void TCheckListBox::SetItemHeight(int height) {
    fItemHeight = height;
    // sizeHint reads the delegate's copy, and the layout must be redone before the new height
    // shows.
    static_cast<ItemHeightDelegate*>(fDelegate)->height = height;
    fList->doItemsLayout();
}
