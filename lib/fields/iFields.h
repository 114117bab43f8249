#pragma once
// The field variants of the program's own datasets: the numeric ones keep formula and error in the
// field object and take no formulas unless asked (IntFields and AutoCalc off).
#include "lib/fields/UVYRFields.h"

class TiFloatField : public TVYRFloatField {
public:
    explicit TiFloatField(QString fieldName = {}) : TVYRFloatField(std::move(fieldName)) { IntFields = false; }
};

class TiCurrencyField : public TVYRCurrencyField {
public:
    explicit TiCurrencyField(QString fieldName = {}) : TVYRCurrencyField(std::move(fieldName)) { IntFields = false; }
};

class TiStringField : public TVYRStringField {
public:
    using TVYRStringField::TVYRStringField;
};

class TiDateField : public TVYRDateField {
public:
    using TVYRDateField::TVYRDateField;
};

class TiTimeField : public TVYRTimeField {
public:
    using TVYRTimeField::TVYRTimeField;
};
