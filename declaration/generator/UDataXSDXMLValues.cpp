// Values and conditions of the generation walk: field references, literals and scripts over the forms.
#include "declaration/generator/GenValueConvert.h"
#include "declaration/generator/UDataXSDXML.h"
#include "declaration/forms/ZestawFormularzy.h"
#include "platform/Error.h"

#include <QLocale>

namespace {

// Expects upper-cased text and looks at just the first two characters: "P10" passes, "P_10" and
// "PIT" do not. PrepareValue then takes everything after the "P" as the field's symbol.
bool startsWithFieldReference(const QString& u)
{
    return u.size() >= 2 && u[0] == u'P' && u[1].isDigit();
}

// The body of a script expression and whether it is enclosed by "begin" and "end;".
QString scriptBody(const QString& e, const QString& u, bool& enclosed)
{
    // The upper-cased u is used for the tests and the original e for the result, so that string
    // literals inside the script keep their letter case.
    enclosed = true;
    // A body that opens with its own "var" section must bring its own "begin" and "end", because
    // Pascal puts declarations before "begin". It is returned as written and wrap adds no block
    // around it.
    if (u.size() > 3 && u.startsWith(QLatin1String("VAR")) && (u[3] == u' ' || u[3] == u'\n' || u[3] == u'\r')) {
        enclosed = false;
        return e;
    }
    // A bare expression becomes an assignment to the function's result: "A+B" gives "Result:=A+B".
    // A body that already assigns Result, with or without one space before ":=", stays as it is.
    if (!u.contains(QLatin1String("RESULT:=")) && !u.contains(QLatin1String("RESULT :=")))
        return QStringLiteral("Result:=") + e;
    return e;
}

// Builds the whole function for the engine, one part per line: for a condition "A>B" the lines are
// "function Main:boolean;", "begin", "Result:=A>B" and "end;".
QString wrap(const QString& header, const QString& body, bool enclosed)
{
    QStringList lines{header};
    if (enclosed) lines << QStringLiteral("begin");
    lines << body;
    if (enclosed) lines << QStringLiteral("end;");
    return lines.join(QStringLiteral("\r\n"));
}

// Checks the 64-bit number against the range of T before tagging it with kind, so a number too
// large is reported with its field instead of being cut. For example, 40000 read as varSmallint
// exceeds 32767 and raises AppError.
template <typename T>
TGenValue narrowed(const TFormulField& field, std::int64_t v, std::uint16_t kind)
{
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        throw AppError(QStringLiteral("W polu %1 liczba \"%2\" przekracza dopuszczalny zakres")
                           .arg(field.Symbol(), field.AsString()));
    return TGenValue::Integer(v, kind);
}

} // namespace

// Moves the engine's collected errors into the generation's error list, framed by a heading, the
// script body and a closing line. Does nothing when the engine has no errors.
void TDataXSDXML::reportScriptErrors(const QString& where, const QString& body)
{
    QStringList& errors = FPasInterpreter->Errors();
    if (errors.isEmpty()) return;
    QStringList block{QStringLiteral("[Błędy interpretera skryptu w %1]").arg(where)};
    block << errors << QStringLiteral("Ciało funkcji:") << body << QStringLiteral("[Koniec - błędy interpretera skryptu]");
    // Cleared before the duplicate check, so that these lines are not reported again with the next
    // script even when the block itself is dropped below.
    errors.clear();
    // The same failing expression met again (another occurrence) is reported once.
    const QString text = block.join(u'\n');
    // The lock covers both the search and the append. The block takes several list entries, so the
    // search runs over the joined text rather than entry by entry.
    std::lock_guard lock(FListLock);
    if (FListaBledowXML.join(u'\n').contains(text)) return;
    FListaBledowXML << block;
}

// Packs into one number the settings, apart from the field and the expected type, that
// convertField depends on; original values without upper-casing, for example, give 1 + 16 = 17. A
// new setting read by convertField needs its own bit here, or readField would return values kept
// under the old setting.
unsigned TDataXSDXML::fieldReadingSwitches(const TFormulData& form) const
{
    return (FIsOrgValue ? 1u : 0u) | (FTESTXML ? 2u : 0u) | (form.UpperCaseDoc() ? 4u : 0u) | (FUpperCaseAll ? 8u : 0u) |
           (FNoUpperCase ? 16u : 0u);
}

// Reads a field of the current form through the cache of readings. The current form must be set;
// XSDXMLGetValue checks this before calling. A missing field gives a report line and an AppError.
void TDataXSDXML::readField(const QString& symbol, std::uint16_t ExpectedType, bool& Use, TGenValue& Value)
{
    Value = TGenValue::String(QString());
    TFormulData* form = FCurrentFormulDataXML;
    const TFormulField* field = form->GetField(symbol, false);
    if (!field) {
        AddRaport(QStringLiteral("W formularzu %1 brak pola: %2").arg(form->ProjectSymbol(), symbol));
        throw AppError(QStringLiteral("W formularzu %1 brak pola:%2").arg(form->ProjectSymbol(), symbol));
    }
    const unsigned switches = fieldReadingSwitches(*form);
    // The key holds the field's address, so equal symbols in two forms do not share a reading. The
    // expected type belongs to it because the same text converts differently for each type.
    const auto key = std::make_pair(field, ExpectedType);
    if (const auto it = FFieldReadings.constFind(key);
        it != FFieldReadings.constEnd() && it->revision == field->Revision() && it->switches == switches) {
        Use = it->use;
        Value = it->value;
        return;
    }
    // A reading that fails is not kept: every occurrence reports it, as before.
    convertField(form, *field, ExpectedType, Use, Value);
    // Inserting replaces an older reading under the same key, so a changed revision or switch
    // leaves no second entry behind.
    FFieldReadings.insert(key, TFieldReading{field->Revision(), switches, Use, Value});
}

// Turns one field into a value. Use says whether the field has content, and Value gets a defined
// kind even when it has none. A failed conversion raises to readField.
void TDataXSDXML::convertField(TFormulData* form, const TFormulField& fieldRef, std::uint16_t ExpectedType, bool& Use,
                               TGenValue& Value)
{
    const TFormulField* field = &fieldRef;
    try {
        Use = FIsOrgValue ? !field->AsString().isEmpty() : !field->ValueVisible().isEmpty();
    } catch (...) {
        Use = false;
    }
    // In test mode the value shows where it would come from: symbol "10" with links "11,12" gives
    // "10 11 12". Use still follows the field's real content.
    if (FTESTXML) {
        QString t = field->Symbol();
        const QString links = field->LinkSymbols();
        if (!links.isEmpty())
            for (const QString& l : links.split(u','))
                t += u' ' + l;
        Value = TGenValue::String(t);
        return;
    }
    const QString text = FIsOrgValue ? field->AsString() : field->ValueVisible();
    // Use is already false for an empty text. The expected type decides between Null and a typed
    // zero: varDate gives Null, varCurrency gives zero, and types not listed give an empty string.
    if (text.isEmpty()) {
        switch (ExpectedType) {
        case varSmallint: case varDate: case varBoolean: case varShortInt: case varByte: case varWord: case varLongWord:
            Value = TGenValue::Null();
            break;
        case varInteger: case varSingle: case varDouble: case varCurrency: case varInt64:
            Value = GenValue::Zero(ExpectedType);
            break;
        default: Value = TGenValue::String(QString());
        }
        return;
    }
    // Typed conversion applies to original values alone; a visible value goes on as text whatever
    // type is expected. Types missing from the switch also fall through to the text below.
    if (FIsOrgValue) {
        switch (ExpectedType) {
        case varSmallint: Value = narrowed<std::int16_t>(*field, field->AsNumber(), varSmallint); return;
        case varInteger: Value = narrowed<std::int32_t>(*field, field->AsNumber(), varInteger); return;
        case varSingle: case varDouble: Value = TGenValue::Double(field->AsFloat(), ExpectedType); return;
        case varCurrency: Value = TGenValue::Money(field->AsCurrency()); return;
        case varDate: Value = TGenValue::Date(field->AsDate()); return;
        case varBoolean: Value = TGenValue::Bool(field->AsBoolean()); return;
        case varShortInt: Value = narrowed<std::int8_t>(*field, field->AsNumber(), varShortInt); return;
        case varByte: Value = narrowed<std::uint8_t>(*field, field->AsNumber(), varByte); return;
        case varWord: Value = narrowed<std::uint16_t>(*field, field->AsNumber(), varWord); return;
        case varLongWord: Value = narrowed<std::uint32_t>(*field, field->AsNumber(), varLongWord); return;
        case varInt64: Value = TGenValue::Integer(field->AsNumber(), varInt64); return;
        default: break;
        }
    }
    // Text, kept as written: digits such as "0202" are not read as a number.
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    t.replace(QChar(0x00A0), u' ');
    // FNoUpperCase wins over both the form's own setting and FUpperCaseAll.
    if ((form->UpperCaseDoc() || FUpperCaseAll) && !FNoUpperCase) t = t.toUpper();
    Value = TGenValue::String(t);
}

// Sorts an expression into its kind without evaluating it. The order matters: a lone "-" is a
// dash, while "-5" passes every earlier test and becomes the script "Result:=-5". Here e is the
// trimmed text and u its upper-cased form; for a field named by an element's title, e is empty and
// u carries the reference.
TDataXSDXML::TPreparedExpression TDataXSDXML::PrepareValue(const QString& e, const QString& u, std::uint16_t ExpectedType)
{
    TPreparedExpression p;
    p.upper = u;
    if (u == QLatin1String("-")) {
        p.kind = TPreparedExpression::Dash;
        return p;
    }
    if (startsWithFieldReference(u)) {
        p.kind = TPreparedExpression::Field;
        p.field = u.mid(1);
        return p;
    }
    if (u.startsWith(u'"')) {
        // Cut from e, not u, to keep the letter case. The closing quote is removed when there is
        // one.
        QString literal = e.mid(1);
        if (literal.endsWith(u'"')) literal.chop(1);
        p.kind = TPreparedExpression::Literal;
        p.constant = TGenValue::String(literal);
        return p;
    }
    // A leading digit does not make a number by itself: "12" parses and becomes a constant, while
    // "2*A" fails to parse and goes on to be a script.
    if (!u.isEmpty() && u[0].isDigit()) {
        bool ok = false;
        if (!e.contains(u'.')) {
            const qint64 n = e.toLongLong(&ok);
            if (ok) {
                p.kind = TPreparedExpression::Constant;
                p.constant = TGenValue::Integer(n, 20);
                return p;
            }
        } else {
            const double d = QLocale().toDouble(e, &ok);
            if (ok) {
                p.kind = TPreparedExpression::Constant;
                p.constant = TGenValue::Double(d);
                return p;
            }
        }
    }
    // Reached with an empty e when an element's title gave no field reference; the kind then stays
    // Nothing.
    if (u.isEmpty() || e.isEmpty()) return p;
    bool enclosed = true;
    p.kind = TPreparedExpression::Script;
    p.body = scriptBody(e, u, enclosed);
    // The function's return type comes from the expected type, which is why prepared values are
    // kept by text and type together.
    p.script = wrap(QStringLiteral("function Main:%1;").arg(GenValue::ScriptTypeName(ExpectedType)), p.body, enclosed);
    return p;
}

// The returned reference points into the hash, and a later insertion may move its entries. Use it
// for the current evaluation and do not store it.
const TDataXSDXML::TPreparedExpression& TDataXSDXML::PreparedValue(const QString& Expression, std::uint16_t ExpectedType)
{
    const std::pair<QString, std::uint16_t> key(Expression, ExpectedType);
    auto it = FPreparedValues.constFind(key);
    if (it == FPreparedValues.constEnd()) {
        const QString e = Expression.trimmed();
        it = FPreparedValues.insert(key, PrepareValue(e, e.toUpper(), ExpectedType));
    }
    return it.value();
}

// Answers the walk's request for an element's value. Use starts as true and stays so for dashes,
// literals and constants; fields and scripts decide it themselves.
void TDataXSDXML::XSDXMLGetValue(TGenModelElement* Sender, const QString& Expression, std::uint16_t ExpectedType,
                                 int Index, bool& Use, TGenValue& Value)
{
    Use = true;
    FCurrentIndex = Index;
    if (FPasInterpreter) FPasInterpreter->SetPas(QString());
    if (FCurrentFormulDataXML && Sender) FCurrentXSDClass = Sender;

    // An empty expression stands for the field named by the element's title, so it depends on the
    // element; every other expression is read once per generation.
    TPreparedExpression fromTitle;
    const TPreparedExpression* prepared = nullptr;
    if (Expression.trimmed().isEmpty()) {
        const QString title = Sender ? Sender->Title() : QString();
        QString u;
        // These two prefixes must be tested before plain "P_". "P_S12" gives "P12" and so field
        // "12"; by the shorter prefix it would give "PS12", which is no field reference. "P_12"
        // also gives "P12".
        if (title.startsWith(QLatin1String("P_S")) || title.startsWith(QLatin1String("P_C")))
            u = QStringLiteral("P") + title.mid(3);
        else if (title.startsWith(QLatin1String("P_")))
            u = QStringLiteral("P") + title.mid(2);
        fromTitle = PrepareValue(QString(), u.toUpper(), ExpectedType);
        prepared = &fromTitle;
    } else {
        prepared = &PreparedValue(Expression, ExpectedType);
    }
    const TPreparedExpression& p = *prepared;

    switch (p.kind) {
    case TPreparedExpression::Dash:
        Value = TGenValue::String(QString());
        return;
    case TPreparedExpression::Field:
        if (!FCurrentFormulDataXML) {
            Use = false;
            return;
        }
        readField(p.field, ExpectedType, Use, Value);
        return;
    case TPreparedExpression::Literal:
    case TPreparedExpression::Constant:
        // Passed on as prepared, without conversion to the expected type.
        Value = p.constant;
        return;
    case TPreparedExpression::Script:
        break;
    default:
        // With no expression and no field reference in the title, Value stays as the caller passed
        // it and Use stays true.
        return;
    }
    if (!FPasInterpreter) return;

    TGenScriptEngine& engine = *FPasInterpreter;
    // Both flags are set by formulas while the script runs and read after it, so they must be
    // cleared first or an earlier expression would decide this one.
    FNULLResult = false;
    FHideResult = false;
    engine.SetPas(p.script);
    const auto reportErrors = [&] { reportScriptErrors(QStringLiteral("GetValue"), p.body); };
    try {
        const TGenValue result = engine.Run(QStringLiteral("Main"));
        if (result.isUnassigned()) {
            // A script that assigned no result counts as zero of the expected type, or as Null
            // where that type has no zero.
            Value = GenValue::Zero(ExpectedType);
            if (Value.isUnassigned()) Value = TGenValue::Null();
        } else if ((ExpectedType == varString) && (result.Kind == varSingle || result.Kind == varDouble
                                                    || result.Kind == varCurrency || result.Kind == varDate)) {
            // Numbers and dates wanted as a string go through ToText. A date first loses its
            // fraction, so 45000.75 is written as day 45000.
            Value = TGenValue::String(GenValue::ToText(result.Kind == varDate ? TGenValue::Date(std::floor(result.Float)) : result));
        } else {
            Value = GenValue::Convert(result, ExpectedType);
        }
    } catch (...) {
        Use = false;
        reportErrors();
        throw;
    }
    // Errors are collected after a normal return too, since the engine may hold error lines
    // without having raised.
    reportErrors();
    // An explicit null keeps the element in use and skips the zero test below. It is checked
    // first, so it wins over FHideResult.
    if (FNULLResult) {
        Use = true;
        Value = TGenValue::Null();
    } else if (FHideResult) {
        Use = false;
        Value = TGenValue::Null();
    } else {
        // A zero or empty script result leaves the element out: 0 for varInteger gives Use false.
        // Types not listed, such as varBoolean and varSmallint, keep Use true, so a false or a
        // zero of those types is still used.
        switch (ExpectedType) {
        case varInteger: case varSingle: case varDouble: case varCurrency: case varDate: case varShortInt: case varByte:
        case varWord: case varInt64:
            Use = GenValue::IsNonZero(Value);
            break;
        case varOleStr: case varString: Use = !GenValue::ToText(Value).isEmpty(); break;
        default: break;
        }
    }
}

// Kept by text alone, because a condition's script has one return type, boolean.
const TDataXSDXML::TPreparedExpression& TDataXSDXML::PreparedCondition(const QString& Expression)
{
    auto it = FPreparedConditions.constFind(Expression);
    if (it != FPreparedConditions.constEnd()) return it.value();
    TPreparedExpression p;
    const QString e = Expression.trimmed();
    p.upper = e.toUpper();
    if (p.upper.isEmpty()) {
        p.kind = TPreparedExpression::Empty;
    } else if (p.upper[0] == u'0' || p.upper[0] == u'1') {
        // The first character decides: "1" is true and "0" is false, with no script run.
        p.kind = TPreparedExpression::Constant;
        p.constant = TGenValue::Bool(p.upper[0] == u'1');
    } else {
        bool enclosed = true;
        p.kind = TPreparedExpression::Script;
        p.body = scriptBody(Expression, p.upper, enclosed);
        p.script = wrap(QStringLiteral("function Main:boolean;"), p.body, enclosed);
    }
    return FPreparedConditions.insert(Expression, p).value();
}

// Decides whether the walk uses an element. Unlike values, which read the current form, a
// condition starts from the main form.
void TDataXSDXML::XSDXMLGetCondition(TGenModelElement* Sender, const QString& Expression, int Index, bool& Use)
{
    if (FPasInterpreter) FPasInterpreter->SetPas(QString());
    FCurrentIndex = Index;
    if (Sender) FCurrentXSDClass = Sender;
    FResetCurrentFormulData = false;
    TFormulData* remembered = FCurrentFormulDataXML;
    FCurrentFormulDataXML = FMainFormulDataToXML;
    // Runs on every way out, exceptions included. The remembered form returns unless a formula set
    // FResetCurrentFormulData during the script; then the form current at that moment stays for
    // the values that follow.
    struct Restore {
        TDataXSDXML& g;
        TFormulData* form;
        ~Restore()
        {
            if (!g.FResetCurrentFormulData) g.SetCurrentFormulDataXML(form);
            g.FCurrentXSDClass = nullptr;
        }
    } restore{*this, remembered};

    const TPreparedExpression& p = PreparedCondition(Expression);
    if (p.kind == TPreparedExpression::Empty) {
        Use = true;
        return;
    }
    if (p.kind == TPreparedExpression::Constant) {
        Use = p.constant.Int != 0;
        return;
    }
    // The walk leaves out an element whose condition raises and goes on, so the reason must become an
    // error line here: otherwise a declaration without that element would count as made.
    try {
        // A missing engine is a failure here, whereas XSDXMLGetValue simply returns without a
        // value.
        if (!FPasInterpreter)
            throw AppError(QStringLiteral("Brak interpretera skryptów dla warunku: %1").arg(Expression.trimmed()));
        TGenScriptEngine& engine = *FPasInterpreter;
        engine.SetPas(p.script);
        const auto reportErrors = [&] { reportScriptErrors(QStringLiteral("GetCondition"), p.upper); };
        TGenValue result;
        try {
            result = engine.Run(QStringLiteral("Main"));
        } catch (...) {
            reportErrors();
            // Goes to the outer handler, so a failing script can leave two entries: the engine's
            // block with the script text, and the single line naming the condition.
            throw;
        }
        reportErrors();
        Use = GenValue::Convert(result, 11).Int != 0;
    } catch (const std::exception& failure) {
        const QString line = QStringLiteral("Błąd obliczania warunku \"%1\": %2").arg(Expression.trimmed(), QString::fromUtf8(failure.what()));
        std::lock_guard lock(FListLock);
        if (!FListaBledowXML.contains(line)) FListaBledowXML << line;
        throw;
    }
}

// Takes over the errors found when the built data is validated. Sender, title and index are not
// used.
void TDataXSDXML::XSDXMLErrors(TGenModelElement*, const QString&, int, const QStringList& Errors)
{
    // Each line is handed over and answered before the next. The list lock is taken only
    // afterwards, because std::mutex cannot be locked again and a handler on the UI thread that
    // needed the list would otherwise wait forever.
    if (OnAddXMLError)
        for (const QString& line : Errors) onUiThread([&] { OnAddXMLError(this, line); });
    std::lock_guard lock(FListLock);
    FListaBledowXML << QStringLiteral("[Błędy walidacji danych]") << Errors;
}
