#include "dynamictranslator.h"

#include "app/appcontroller.h"

DynamicTranslator::DynamicTranslator(AppController *controller_)
    : QTranslator(controller_)
    , controller(controller_)
{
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
    const QString translated = controller->trans(source);
    if (translated == source)
        return {};
    return translated;
}
