/*
 * Reads decimal numbers and arithmetic formulas into exact values. A recursive-descent reader
 * walks the formula once with a shared position: expression handles + and -, term handles * and /,
 * factor handles signs and parentheses, and number takes the digits. An empty result at one level
 * ends the reading and travels up, so the caller gets nothing. Results of the four operations pass
 * through held, which keeps intermediate values to twelve decimals as well.
 */
#include "lib/fields/FieldNumbers.h"

#include <QLocale>
#include <cmath>

namespace FieldNumbers {

std::optional<ExactDecimal> held(const ExactDecimal& value)
{
    ExactDecimal r = value.rounded(kDecimals, ExactDecimal::Rounding::HalfEven);
    // Only the success of the scaling counts here; it tells whether the value fits.
    if (!r.toScaled(kDecimals)) return std::nullopt;
    return r;
}

std::optional<ExactDecimal> parse(const QString& text)
{
    // An exponent inside these limits can still give a value that held refuses: 1e30 would need
    // 10^42 units.
    static constexpr ExactDecimal::Syntax kSyntax{.commaSeparator = true, .blanksAnywhere = false,
                                                  .minExponent = -60, .maxExponent = 60};
    const auto v = ExactDecimal::parse(text, kSyntax);
    return v ? held(*v) : std::nullopt;
}

std::optional<ExactDecimal> fromDouble(double v)
{
    if (!std::isfinite(v)) return std::nullopt;
    // Going through the shortest text makes the double 0.1 exactly 0.1, not its longer binary
    // expansion.
    return parse(QString::number(v, 'g', QLocale::FloatingPointShortest));
}

} // namespace FieldNumbers

// --- formulas ------------------------------------------------------------------------------------

namespace {

class FormulaReader {
public:
    explicit FormulaReader(const QString& text) : FText(text) {}

    std::optional<ExactDecimal> whole()
    {
        auto v = expression();
        skipBlanks();
        // Text left over refuses the formula: "2 3" stops after 2, and "1e3" stops before the e,
        // which number does not take.
        if (!v || FAt != FText.size()) return std::nullopt;
        return v;
    }

private:
    void skipBlanks()
    {
        while (FAt < FText.size() && FText[FAt].isSpace()) ++FAt;
    }
    bool take(QChar c)
    {
        skipBlanks();
        if (FAt < FText.size() && FText[FAt] == c) {
            ++FAt;
            return true;
        }
        return false;
    }

    std::optional<ExactDecimal> expression()
    {
        auto v = term();
        while (v) {
            if (take(QLatin1Char('+'))) {
                auto r = term();
                v = r ? FieldNumbers::held(ExactDecimal::add(*v, *r)) : std::nullopt;
            } else if (take(QLatin1Char('-'))) {
                auto r = term();
                v = r ? FieldNumbers::held(ExactDecimal::sub(*v, *r)) : std::nullopt;
            } else {
                break;
            }
        }
        return v;
    }

    std::optional<ExactDecimal> term()
    {
        auto v = factor();
        while (v) {
            if (take(QLatin1Char('*'))) {
                auto r = factor();
                v = r ? FieldNumbers::held(ExactDecimal::mul(*v, *r)) : std::nullopt;
            } else if (take(QLatin1Char('/'))) {
                auto r = factor();
                // The quotient is rounded before the next step, so 1/3*3 gives 0.999999999999.
                const auto q = r ? ExactDecimal::div(*v, *r, FieldNumbers::kDecimals, ExactDecimal::Rounding::HalfEven)
                                 : std::nullopt;
                v = q ? FieldNumbers::held(*q) : std::nullopt;
            } else {
                break;
            }
        }
        return v;
    }

    std::optional<ExactDecimal> factor()
    {
        // Each sign or parenthesis goes one level deeper; the count drops again on return, so
        // factors side by side do not add up.
        if (++FDepth > 200) return std::nullopt;   // bounded nesting
        std::optional<ExactDecimal> v;
        if (take(QLatin1Char('-'))) {
            // A sign binds to the next factor alone, so 2*-3 gives -6.
            auto r = factor();
            v = r ? std::optional(r->negated()) : std::nullopt;
        } else if (take(QLatin1Char('+'))) {
            v = factor();
        } else if (take(QLatin1Char('('))) {
            v = expression();
            if (!take(QLatin1Char(')'))) v = std::nullopt;
        } else {
            v = number();
        }
        --FDepth;
        return v;
    }

    std::optional<ExactDecimal> number()
    {
        skipBlanks();
        const qsizetype start = FAt;
        // isDigit also accepts digits of other scripts, hence the limit to ASCII.
        while (FAt < FText.size() && ((FText[FAt].isDigit() && FText[FAt].unicode() < 128) || FText[FAt] == QLatin1Char(',') ||
                                     FText[FAt] == QLatin1Char('.')))
            ++FAt;
        if (FAt == start) return std::nullopt;
        return FieldNumbers::parse(FText.mid(start, FAt - start));
    }

    const QString& FText;
    qsizetype FAt = 0;
    int FDepth = 0;
};

} // namespace

std::optional<ExactDecimal> EvaluateFormula(const QString& formula)
{
    if (formula.size() > 10000) return std::nullopt;
    return FormulaReader(formula).whole();
}
