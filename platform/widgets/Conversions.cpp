/*
 * Converts text to a Boolean. Numeric text is tried first, so "0.0" is false and "2" is true. Only
 * after that are the words True and False checked.
 */
#include "platform/widgets/Conversions.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Variant.h"

namespace kestrin {

bool StrToBool(const QString& text)
{
    double number = 0;
    if (TryTextToFloat(text, number))
        return number != 0;
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
}

} // namespace kestrin
