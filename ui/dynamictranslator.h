#pragma once

#include <QTranslator>

class AppController;

// The program's only translator: answers every tr()/qsTr() text from the controller's
// English-to-Arabic table, so the language follows the preference without translation files.
class DynamicTranslator : public QTranslator
{
public:
    // `controller` answers the lookups and owns this translator.
    explicit DynamicTranslator(AppController *controller);

    // A null string when the table has no different text, so Qt keeps the source text.
    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
        int n = -1) const override;

private:
    AppController *controller;
};
