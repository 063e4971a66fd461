#pragma once

#include <QHash>
#include <QString>

#include <cstddef>

namespace qv::ui {

// One English source text of the interface and its Arabic text (both UTF-8).
struct TranslationEntry
{
    const char *english;
    const char *arabic;
};

// Every entry of the Arabic table, in the order they were written.
const TranslationEntry *arabicEntries(std::size_t *count);

// The Arabic table keyed by English text; built on first use and kept for the life of the process,
// so a run in English never builds it.
const QHash<QString, QString> &arabicTable();

} // namespace qv::ui
