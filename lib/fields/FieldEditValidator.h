#pragma once
// Lets a line edit take only the characters a numeric field accepts (digits, signs, separators and,
// for a field that takes formulas, the formula characters).
#include <QValidator>

class TVYRFloatField;

class FieldEditValidator : public QValidator {
public:
    FieldEditValidator(const TVYRFloatField& field, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;

private:
    const TVYRFloatField& FField;
};
