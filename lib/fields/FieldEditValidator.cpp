#include "lib/fields/FieldEditValidator.h"

#include "lib/fields/UVYRFields.h"

FieldEditValidator::FieldEditValidator(const TVYRFloatField& field, QObject* parent) : QValidator(parent), FField(field) {}

QValidator::State FieldEditValidator::validate(QString& input, int&) const
{
    const QString& valid = FField.ValidChars();
    for (QChar c : input)
        if (!valid.contains(c) && c != QLatin1Char(' ')) return Invalid;
    // Whether the text reads is the field's to say when it is entered.
    return Acceptable;
}
