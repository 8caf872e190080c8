#include "app/name_index.h"

TNameIndex::TNameIndex(const TStringList& list) {
    fFirst.reserve(list.Count());
    for (int i = 0; i < list.Count(); ++i)
        Add(list[i], i);
}

void TNameIndex::Add(const QString& name, int position) {
    // Two texts that compare equal without regard to case fold to the same text.
    const QString key = name.toCaseFolded();
    if (!fFirst.contains(key))
        fFirst.insert(key, position);
}

int TNameIndex::IndexOf(const QString& name) const {
    return fFirst.value(name.toCaseFolded(), -1);
}
