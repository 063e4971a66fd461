/*
 * Builds the Arabic lookup once from the entry list, turning both UTF-8 texts of each entry into
 * QString key and value.
 */
#include "translationtable.h"

namespace qv::ui {

const QHash<QString, QString> &arabicTable()
{
    static const QHash<QString, QString> table = [] {
        std::size_t count = 0;
        const TranslationEntry *entries = arabicEntries(&count);
        QHash<QString, QString> built;
        built.reserve(qsizetype(count));
        // When an English text appears twice, insert replaces the earlier value, so the later
        // entry's Arabic wins.
        for (std::size_t i = 0; i < count; ++i)
            built.insert(QString::fromUtf8(entries[i].english), QString::fromUtf8(entries[i].arabic));
        return built;
    }();
    return table;
}

} // namespace qv::ui
