#include "dynamictranslator.h"

#include <QMap>

DynamicTranslator::DynamicTranslator(std::function<QString()> language, QObject *parent)
    : QTranslator(parent)
    , m_language(std::move(language))
{
}

QString DynamicTranslator::text(const QString &key) const
{
    if (!m_language || m_language() == QLatin1String("en"))
        return key;
    // English source text to Arabic. The texts of the window are added here as it grows.
    static const QMap<QString, QString> ar = {
        { QStringLiteral("Heads up"), QStringLiteral("تنبيه") },
    };
    return ar.value(key, key);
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
    if (translated == source)
        return {};
    return translated;
}
