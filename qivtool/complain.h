#pragma once
#include <string>

// Messages on standard error, one line each: "qivtool: NAME: reason". The name and the reason are
// both shown through ShownText, so names inside the reason are given raw.

// `reason` is a printf format.
void Complain(const char* name, const char* reason, ...) __attribute__((format(printf, 2, 3)));

// The reason is the system's text for `error` (an errno value).
void ComplainErrno(const char* name, int error);

// The reason of the last message, as given (not escaped), for reports that repeat it.
const std::string& LastComplaint();
