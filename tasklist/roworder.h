#pragma once

#include <QList>

namespace qv::tasklist {

// Which entries of `target` must move when the rows in `current` are brought into the order of
// `target` (both hold the same ids): every entry outside one longest run that already keeps its
// relative order. Moving just these rows keeps a view's place and its delegates; a state change
// usually moves one row. Returned as indices into `target`, ascending.
QList<int> rowsToMove(const QList<qint64> &current, const QList<qint64> &target);

} // namespace qv::tasklist
