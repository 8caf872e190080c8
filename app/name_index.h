#pragma once
// Where a name stands in a list, found in constant time instead of by a scan of the list.

#include "platform/rtl/Classes.h"

#include <QHash>
#include <QString>

// The first position of each name, names compared without regard to case as a string list that
// ignores case compares them: IndexOf gives what that list's IndexOf gives.
class TNameIndex {
public:
    TNameIndex() = default;
    // Every entry of `list`, at its position.
    explicit TNameIndex(const TStringList& list);

    // Records `position` for `name`, unless the name already has a position.
    void Add(const QString& name, int position);
    // The first position recorded for `name`; -1 when it has none.
    int IndexOf(const QString& name) const;

private:
    QHash<QString, int> fFirst; // by the case-folded name
};
