#pragma once
// declgen: generates the declaration of one form of an input file.
//   declgen INPUT FORM_ID OUT.xml [--digx-dir DIR] [--schema-dir DIR] [--auth KWOTAPOP=1234.50,DATAUR=1987-11-23]
//   declgen INPUT FORM_ID --exports [--digx-dir DIR] [--schema-dir DIR]
// INPUT is a set of filled forms, FORM_ID the "ID" of the form to generate. Definitions and schemas are
// looked up in the given folders first, then where the program looks for them (its folder, its "DigX"
// folder, the files compiled into it, and for a schema named by address the private cache and the
// address itself). The schema folder is laid out as the program's folder: a schema named by address
// is the file under the address's host and path ("crd.gov.pl/wzor/.../schemat.xsd"), one named by a
// file name the file of that name. On success OUT.xml is written and the exit code is 0; otherwise
// the error lines are printed and the exit code is 1 (2 for a wrong command line). The generator's
// report lines go to standard error.
// --auth: when the form's definition allows filing with authorisation data, the authorisation block
// (from the form's export values, with the amount and birth date given) is written into the
// declaration; when it does not, the reason is printed and the exit code is 1.
// --exports: nothing is written; the export values as they stand after the generation are printed,
// sorted by name, one NAME=value a line (dates yyyy-MM-dd, amounts with ".").
#include <QStringList>

class QTextStream;

// Runs declgen with its command-line arguments (without the program name); error and report lines go to
// `errors`, export values to standard output. Gives the exit code.
int RunDeclgen(const QStringList& args, QTextStream& errors);
