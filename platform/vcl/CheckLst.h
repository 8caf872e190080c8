#pragma once
// The check list box: a list of texts, each with a check box of two or three states and a
// value of the caller's.

#include "platform/vcl/Controls.h"
#include "platform/vcl/StdCtrls.h"

#include <cstdint>

class QListWidget;
class QStyledItemDelegate;

class TCheckListBox : public TWinControl {
public:
    explicit TCheckListBox(TComponent* owner);

    int Count() const;
    QString Items(int index) const;
    // Adds an item, unchecked; a sorted list puts it in its alphabetical place (after equal
    // texts), otherwise at the end. Answers the item's index.
    int AddItem(const QString& text, intptr_t data = 0);
    intptr_t ItemData(int index) const;
    void Delete(int index);
    void Clear();

    TCheckBoxState State(int index) const;
    void SetState(int index, TCheckBoxState state);
    bool Checked(int index) const { return State(index) == cbChecked; }
    void SetChecked(int index, bool checked) { SetState(index, checked ? cbChecked : cbUnchecked); }

    // Alphabetical order, case-insensitive, in the collation of the user's locale.
    bool Sorted() const { return fSorted; }
    void SetSorted(bool sorted);
    // Whether the user's clicks pass through the grayed state as well.
    bool AllowGrayed() const { return fAllowGrayed; }
    void SetAllowGrayed(bool allow);
    int ItemHeight() const { return fItemHeight; }
    void SetItemHeight(int height);

private:
    void CheckIndex(int index) const;
    int SortedPlace(const QString& text) const;
    void SortItems();

    QListWidget* fList;
    QStyledItemDelegate* fDelegate;
    bool fSorted = false;
    bool fAllowGrayed = false;
    int fItemHeight = 13;
};
