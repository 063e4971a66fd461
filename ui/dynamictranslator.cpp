/*
 * Answers Qt's translation lookups from the Arabic table whenever the language callback gives
 * anything but "en", and returns a null string for texts the table leaves unchanged, so Qt falls
 * back to the source text.
 */
#include "dynamictranslator.h"

#include "translationtable.h"

DynamicTranslator::DynamicTranslator(std::function<QString()> language, QObject *parent)
    : QTranslator(parent)
    , m_language(std::move(language))
{
}

QString DynamicTranslator::text(const QString &key) const
{
    // Every language other than English reads the Arabic table, the only one the program has.
    if (!m_language || m_language() == QLatin1String("en"))
        return key;
    const QHash<QString, QString> &ar = qv::ui::arabicTable();
    const auto found = ar.constFind(key);
    return found != ar.constEnd() ? *found : key;
}

QString DynamicTranslator::translate(
    const char *context, const char *sourceText, const char *disambiguation, int n) const
{
    Q_UNUSED(context);
    Q_UNUSED(disambiguation);
    Q_UNUSED(n);
    if (!sourceText)
        return {};
    const QString source = QString::fromUtf8(sourceText);
    const QString translated = text(source);
    // A missing entry and an entry equal to its key both end here, so Qt shows the source text.
    if (translated == source)
        return {};
    return translated;
}
