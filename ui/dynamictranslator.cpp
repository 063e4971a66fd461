#include "dynamictranslator.h"

#include <QDebug>
#include <QMap>

#include <atomic>

DynamicTranslator::DynamicTranslator(std::function<QString()> language, QObject *parent)
    : QTranslator(parent)
    , m_language(std::move(language))
{
}

// PLACEHOLDER(ui): the whole English-to-Arabic table of the window's texts.
QString DynamicTranslator::text(const QString &key) const
{
    if (!m_language || m_language() == QLatin1String("en"))
        return key;
    // English source text to Arabic. The texts of the window are added here as it grows.
    static const QMap<QString, QString> ar = {
        { QStringLiteral("Heads up"), QStringLiteral("تنبيه") },
        // PLACEHOLDER(media): the texts of the missing extractor and ffmpeg steps.
        { QStringLiteral("Video extraction is not available in this build."),
            QStringLiteral("استخراج الفيديو غير متوفر في هذا الإصدار.") },
        { QStringLiteral("There is no extractor to update in this build."),
            QStringLiteral("لا توجد أداة استخراج لتحديثها في هذا الإصدار.") },
        { QStringLiteral("Subtitles cannot be downloaded in this build."),
            QStringLiteral("لا يمكن تنزيل الترجمات في هذا الإصدار.") },
        { QStringLiteral("Merging separate video and audio streams is not available in this build."),
            QStringLiteral("دمج مقطعي الفيديو والصوت المنفصلين غير متوفر في هذا الإصدار.") },
        { QStringLiteral("MP3 conversion is not available in this build."),
            QStringLiteral("التحويل إلى MP3 غير متوفر في هذا الإصدار.") },
    };
    const auto found = ar.constFind(key);
    if (found != ar.constEnd())
        return *found;
    // Texts are looked up from any thread.
    static std::atomic<bool> told { false };
    if (!told.load(std::memory_order_relaxed) && !told.exchange(true))
        qInfo()
            << "[DynamicTranslator] the Arabic table of this build holds few texts; the others stay English";
    return key;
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
