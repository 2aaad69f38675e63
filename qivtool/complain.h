#pragma once
// Messages on standard error, one line each: "qivtool: NAME: reason".

// `reason` is a printf format.
void Complain(const char* name, const char* reason, ...) __attribute__((format(printf, 2, 3)));

// The reason is the system's text for `error` (an errno value).
void ComplainErrno(const char* name, int error);
