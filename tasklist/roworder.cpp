#include "roworder.h"

#include <QHash>

#include <algorithm>

namespace qv::tasklist {

QList<int> rowsToMove(const QList<qint64> &current, const QList<qint64> &target)
{
    QHash<qint64, int> oldRow;
    oldRow.reserve(current.size());
    for (int row = 0; row < current.size(); ++row)
        oldRow.insert(current.at(row), row);

    // Longest increasing run of old rows along the target order (patience sorting):
    // tails[k] is the target index ending the best run of length k + 1 found so far.
    const int n = int(target.size());
    QList<int> rows(n);
    for (int i = 0; i < n; ++i)
        rows[i] = oldRow.value(target.at(i), -1);
    QList<int> tails;
    QList<int> previous(n, -1);
    for (int i = 0; i < n; ++i) {
        const auto slot = std::lower_bound(
            tails.begin(), tails.end(), rows.at(i), [&rows](int t, int value) { return rows.at(t) < value; });
        if (slot != tails.begin())
            previous[i] = *(slot - 1);
        if (slot == tails.end())
            tails.append(i);
        else
            *slot = i;
    }
    QList<bool> keep(n, false);
    for (int i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = previous.at(i))
        keep[i] = true;

    QList<int> moving;
    for (int i = 0; i < n; ++i) {
        if (!keep.at(i))
            moving.append(i);
    }
    return moving;
}

} // namespace qv::tasklist
