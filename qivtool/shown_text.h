#pragma once
// Text from outside (file names, OEM names, the command line) as it is shown: printable ASCII
// stays, every other byte becomes \xNN, and so does the backslash itself, so that no name can put
// a control or escape sequence on a terminal and every escape reads back to one byte.
#include <string>
#include <string_view>

// With `quoted`, '"' is escaped as well, for text shown between double quotes.
std::string ShownText(std::string_view bytes, bool quoted = false);

// A name as shown: escaped; the name that stands for standard input ("-" on the command line) as
// "standard input".
std::string ShownName(const char* name);

// A name as a JSON report gives it: as it is, and "-" for standard input, as it was given.
const char* ReportedName(const char* name);

// The text a printf format gives, cut at 255 bytes: for the parts of a message or a report.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
