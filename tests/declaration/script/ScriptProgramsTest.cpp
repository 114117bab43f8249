// Programs and their results: the language, the Pascal operators and the variant conversions.
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

using scripttest::run;

namespace {

// Runs complete Pascal programs through the interpreter and compares the result, written as type
// and value, with an expected text. One parameterized test serves two tables: the first covers
// syntax, operators, control flow, calls and variables, the second the conversions between variant
// types. A case passes only if the script reports no error and both the type and the value of
// Main's result match. The cases share no engine here; each one hands its text to run and reads
// back the outcome.
struct ProgramCase {
    // Becomes the last part of the test name, so it must be unique within its table and made of
    // letters, digits and underscores.
    const char* name;
    // UTF-8 source of the whole program. The result is taken from the function Main, whose name is
    // matched without regard to case; helper routines, constants and globals stand before it in
    // the same text.
    const char* pas;
    // The type name, a colon and the value, as in "Integer:5"; the states without a value are the
    // bare words "Empty" and "Null". The type is part of the check: "Double:3" and "Integer:3" are
    // different results. Fractions are written with a decimal comma and dates as day.month.year,
    // whatever form the script used.
    const char* expected;
};

// Lets GoogleTest print the case name in a failure message in place of the raw bytes of the
// struct. It has to stay in the namespace of ProgramCase to be found.
std::ostream& operator<<(std::ostream& os, const ProgramCase& c) { return os << c.name; }

// Needs no set-up of its own; it only gives both tables a common suite to be instantiated for.
class Programs : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Programs, GiveTheirResult)
{
    const auto out = run(QString::fromUtf8(GetParam().pas));
    // Checked without stopping the test, so a failure shows the interpreter's messages together
    // with the value mismatch that usually follows.
    EXPECT_TRUE(out.errors.isEmpty()) << out.errors.join(QLatin1Char('\n')).toStdString();
    // Compared as std::string, so that a mismatch is printed as readable text.
    EXPECT_EQ(out.value.toStdString(), GetParam().expected);
}

// The short-circuit cases keep x at 0, so evaluating the right side would raise a division error
// instead of giving a Boolean. In forward_declaration, A(1) is 1, B(1) is 2, A(2) is 3, B(2) is 6
// and A(3) is 7. Integer arithmetic widens past 2147483647 to Int64. A function that never sets
// its result gives Empty despite its declared Integer, and the result type Empty leaves the value
// its own type. Open arrays count from 0, static arrays from their declared bound, and text
// characters from 1.
const ProgramCase kLanguage[] = {
    {"precedence", "function Main: Integer; begin Result := 1 + 2 * 3 - 4 div 2; end;", "Integer:5"},
    {"parentheses", "function Main: Integer; begin Result := (1 + 2) * 3; end;", "Integer:9"},
    {"unary_minus", "function Main: Integer; begin Result := -2 * -3 + 7 mod 4; end;", "Integer:9"},
    {"relational_after_additive", "function Main: Boolean; begin Result := 1 + 1 = 2; end;", "Boolean:True"},
    {"and_binds_tighter_than_or", "function Main: Boolean; begin Result := True or False and False; end;", "Boolean:True"},
    {"not_of_integer_is_bitwise", "function Main: Integer; begin Result := not 5; end;", "Integer:-6"},
    {"integer_and_or_xor", "function Main: Integer; begin Result := (12 and 10) + (12 or 3) * 0 + (5 xor 1) + (1 shl 4) + (256 shr 4); end;", "Integer:44"},
    {"integer_overflow_widens", "function Main: Variant; begin Result := 2147483647 + 1; end;", "Int64:2147483648"},
    {"division_is_float", "function Main: Variant; begin Result := 10 / 4; end;", "Double:2,5"},
    {"case_insensitive_names", "FUNCTION main: INTEGER; VAR Licznik: integer; BEGIN licznik := 3; RESULT := LICZNIK; END;", "Integer:3"},
    {"result_by_function_name", "function Main: Integer; begin Main := 5; end;", "Integer:5"},
    {"three_comment_forms", "function Main: Integer; { a } (* b *) // c\nbegin Result := 1 {+1} (* +2 *); // +3\nend;", "Integer:1"},
    {"string_literals", "function Main: String; begin Result := 'It''s ' + #65#$42'C' + ''; end;", "String:It's ABC"},
    {"hex_literal", "function Main: Integer; begin Result := $FF; end;", "Integer:255"},
    {"real_literal_exponent", "function Main: Double; begin Result := 1.5e3; end;", "Double:1500"},
    {"if_else", "function Main: String; begin if 2 < 1 then Result := 'a' else if 2 > 1 then Result := 'b' else Result := 'c'; end;", "String:b"},
    {"for_to", "function Main: Integer; var i: Integer; begin Result := 0; for i := 1 to 10 do Result := Result + i; end;", "Integer:55"},
    {"for_downto", "function Main: String; var i: Integer; begin Result := ''; for i := 3 downto 1 do Result := Result + IntToStr(i); end;", "String:321"},
    {"for_empty_range", "function Main: Integer; var i: Integer; begin Result := 7; for i := 2 to 1 do Result := 0; end;", "Integer:7"},
    {"while_loop", "function Main: Integer; var n: Integer; begin n := 100; Result := 0; while n > 1 do begin n := n div 2; Result := Result + 1; end; end;", "Integer:6"},
    {"repeat_until", "function Main: Integer; begin Result := 1; repeat Result := Result * 3 until Result > 50; end;", "Integer:81"},
    {"break_and_continue", "function Main: Integer; var i: Integer; begin Result := 0; for i := 1 to 100 do begin if i mod 2 = 0 then continue; if i > 9 then break; Result := Result + i; end; end;", "Integer:25"},
    {"break_in_repeat", "function Main: Integer; begin Result := 0; repeat Result := Result + 1; if Result = 4 then Break; until False; end;", "Integer:4"},
    {"exit_keeps_result", "function Main: Integer; begin Result := 1; if True then Exit; Result := 2; end;", "Integer:1"},
    {"exit_with_value", "function Main: String; begin Exit('x'); Result := 'y'; end;", "String:x"},
    {"case_values_ranges_else", "function Main: String; var i: Integer; begin Result := ''; for i := 0 to 6 do case i of 1, 2: Result := Result + 'a'; 3..4: Result := Result + 'b'; else Result := Result + '-'; end; end;", "String:-aabb--"},
    {"case_on_text", "function Main: Integer; begin case 'kot' of 'pies': Result := 1; 'kot': Result := 2; end; end;", "Integer:2"},
    {"in_set", "function Main: Boolean; begin Result := (3 in [1..5]) and not ('b' in ['a', 'c']) and ('k' in ['a'..'z']); end;", "Boolean:True"},
    {"short_circuit_and", "function Main: Boolean; var x: Integer; begin x := 0; Result := (x <> 0) and (10 div x > 1); end;", "Boolean:False"},
    {"short_circuit_or", "function Main: Boolean; var x: Integer; begin x := 0; Result := (x = 0) or (10 div x > 1); end;", "Boolean:True"},
    {"recursion", "function Silnia(n: Integer): Int64; begin if n <= 1 then Result := 1 else Result := n * Silnia(n - 1); end;\nfunction Main: Int64; begin Result := Silnia(20); end;", "Int64:2432902008176640000"},
    {"forward_declaration", "function B(n: Integer): Integer; forward;\nfunction A(n: Integer): Integer; begin if n = 0 then Result := 0 else Result := B(n - 1) + 1; end;\nfunction B(n: Integer): Integer; begin Result := A(n) * 2; end;\nfunction Main: Integer; begin Result := A(3); end;", "Integer:7"},
    {"var_parameter", "procedure Dodaj2(var x: Integer); begin x := x + 2; end;\nfunction Main: Integer; var a: Integer; begin a := 1; Dodaj2(a); Dodaj2(a); Result := a; end;", "Integer:5"},
    {"value_parameter_is_a_copy", "procedure Zmien(x: Integer); begin x := 9; end;\nfunction Main: Integer; var a: Integer; begin a := 1; Zmien(a); Result := a; end;", "Integer:1"},
    {"constants", "const Stawka = 23; Nazwa = 'VAT';\nfunction Main: String; const Dwa = Stawka * 2; begin Result := Nazwa + IntToStr(Dwa); end;", "String:VAT46"},
    {"globals_keep_values", "var Licznik: Integer = 10;\nprocedure Dalej; begin Licznik := Licznik + 1; end;\nfunction Main: Integer; begin Dalej; Dalej; Result := Licznik; end;", "Integer:12"},
    {"typed_constant", "const Start: Integer = 4;\nfunction Main: Integer; begin Start := Start + 1; Result := Start; end;", "Integer:5"},
    {"static_array", "function Main: Integer; var a: array[1..3] of Integer; i: Integer; begin for i := 1 to 3 do a[i] := i * i; Result := a[1] + a[2] + a[3]; end;", "Integer:14"},
    {"open_array_parameter", "function Suma(a: array of Integer): Integer; var i: Integer; begin Result := 0; for i := 0 to 2 do Result := Result + a[i]; end;\nfunction Main: Integer; begin Result := Suma([1, 2, '3']); end;", "Integer:6"},
    {"text_characters", "function Main: String; var s: String; begin s := 'abc'; s[2] := 'X'; Result := s + s[3]; end;", "String:aXcc"},
    {"procedure_call_statement", "var S: String;\nprocedure Dopisz(t: String); begin S := S + t; end;\nfunction Main: String; begin Dopisz('a'); Dopisz('b'); Result := S; end;", "String:ab"},
    {"function_without_parameters", "function Piec: Integer; begin Result := 5; end;\nfunction Main: Integer; begin Result := Piec + Piec(); end;", "Integer:10"},
    {"unassigned_result", "function Main: Integer; begin end;", "Empty"},
    {"empty_result_type_name", "function Main:Empty;\nbegin\nResult:=12\nend;", "Integer:12"},
    {"var_body_as_generator_writes", "function Main:Currency;\nvar a, b: Currency;\nbegin a := 10.10; b := 0.2; Result := a * b + 1\nend;", "Currency:3,02"},
};
// The prefix Language keeps these tests apart from the second table's and allows filtering on
// them. ValuesIn takes the array's length from its type, so a new row needs no other change.
INSTANTIATE_TEST_SUITE_P(Language, Programs, ::testing::ValuesIn(kLanguage),
                         [](const auto& info) { return std::string(info.param.name); });

// Plus joins only when both sides are text: '1' + '2' is "12", but '1' + 2 is the Double 3.
// Rounding to Integer goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, joined as "24".
// Currency keeps four decimals exactly: 1234,5678 doubled is 2469,1356. True becomes -1 as an
// Integer. Date serials count days from 30 December 1899, which makes 1900-01-01 day 2. Null stays
// Null in arithmetic yet equals Null, while an unassigned variant acts as zero.
const ProgramCase kConversions[] = {
    {"float_to_text_uses_comma", "function Main: String; begin Result := 1.5; end;", "String:1,5"},
    {"float_text_15_digits", "function Main: String; begin Result := 1 / 3; end;", "String:0,333333333333333"},
    {"float_text_exponent", "function Main: String; begin Result := 1e20; end;", "String:1E20"},
    {"small_float_text", "function Main: String; begin Result := 0.00001; end;", "String:1E-5"},
    {"small_float_text_fixed", "function Main: String; begin Result := 0.0001; end;", "String:0,0001"},
    {"currency_to_text", "function Main: String; var c: Currency; begin c := 12.5; Result := c; end;", "String:12,5"},
    {"text_to_integer", "function Main: Integer; begin Result := ' 12 '; end;", "Integer:12"},
    {"float_to_integer_rounds_half_even", "function Main: String; var a, b: Integer; begin a := 2.5; b := 3.5; Result := IntToStr(a) + IntToStr(b); end;", "String:24"},
    {"text_with_comma_to_double", "function Main: Double; begin Result := '2,5'; end;", "Double:2,5"},
    {"text_with_point_to_double", "function Main: Double; begin Result := '2.5'; end;", "Double:2,5"},
    {"currency_is_exact", "function Main: Currency; begin Result := 0.1 + 0.2; end;", "Currency:0,3"},
    {"currency_from_text", "function Main: Currency; var c: Currency; begin c := '1234,5678'; Result := c * 2; end;", "Currency:2469,1356"},
    {"currency_times_integer", "function Main: Variant; var c: Currency; begin c := 1.25; Result := c * 3; end;", "Currency:3,75"},
    {"boolean_to_text", "function Main: String; begin Result := 1 = 1; end;", "String:True"},
    {"boolean_to_integer", "function Main: Integer; begin Result := True; end;", "Integer:-1"},
    {"text_to_boolean", "function Main: Boolean; begin Result := 'false'; end;", "Boolean:False"},
    {"number_to_boolean", "function Main: Boolean; begin Result := 2; end;", "Boolean:True"},
    {"numeric_text_plus_number_adds", "function Main: Variant; begin Result := '1' + 2; end;", "Double:3"},
    {"text_plus_text_joins", "function Main: Variant; begin Result := '1' + '2'; end;", "String:12"},
    {"text_compares_to_number", "function Main: Boolean; begin Result := '12' = 12; end;", "Boolean:True"},
    {"text_comparison_is_case_sensitive", "function Main: Boolean; begin Result := ('a' < 'b') and ('A' <> 'a'); end;", "Boolean:True"},
    {"date_from_iso_text", "function Main: Date; begin Result := '2023-12-31'; end;", "Date:31.12.2023"},
    {"date_plus_days", "function Main: Variant; var d: TDateTime; begin d := '31.12.2023'; Result := d + 1; end;", "Date:01.01.2024"},
    {"date_difference_is_double", "function Main: Variant; var a, b: TDateTime; begin a := '2024-03-01'; b := '2024-02-01'; Result := a - b; end;", "Double:29"},
    {"date_to_integer_serial", "function Main: Integer; var d: Date; begin d := '1900-01-01'; Result := d; end;", "Integer:2"},
    {"date_with_time_text", "function Main: String; var d: TDateTime; begin d := '2024-05-06 07:08:09'; Result := d; end;", "String:06.05.2024 07:08:09"},
    {"null_equals_null", "function Main: Boolean; begin Result := Null = Null; end;", "Boolean:True"},
    {"null_propagates", "function Main: Variant; begin Result := Null + 1; end;", "Null"},
    {"unassigned_counts_as_zero", "function Main: Variant; var v: Variant; begin Result := v + 1; end;", "Integer:1"},
    {"byte_result", "function Main: Byte; begin Result := 255; end;", "Byte:255"},
    {"word_variable", "function Main: Variant; var w: Word; begin w := '65535'; Result := w; end;", "Word:65535"},
};
// Reuses the same test body under the prefix Conversions. A case name may therefore repeat one
// from the language table, but not one from this table.
INSTANTIATE_TEST_SUITE_P(Conversions, Programs, ::testing::ValuesIn(kConversions),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
