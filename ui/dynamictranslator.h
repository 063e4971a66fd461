#pragma once

#include <QString>
#include <QTranslator>

#include <functional>

// The program's only translator: answers every tr()/qsTr() text from its English-to-Arabic
// table, so the language follows the preference without translation files.
class DynamicTranslator : public QTranslator
{
public:
    // `language` names the chosen language ("en", "ar"); it is asked at every lookup.
    explicit DynamicTranslator(std::function<QString()> language, QObject *parent = nullptr);

    // The text of `key` in the chosen language: the key itself in English and where the table
    // has no text for it.
    QString text(const QString &key) const;

    // A null string when the table has no different text, so Qt keeps the source text.
    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
        int n = -1) const override;

private:
    std::function<QString()> m_language;
};
