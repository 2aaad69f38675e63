#pragma once
// True when something of that name exists and the name is not empty. Every error is taken as the
// answer "no"; nothing is left pending.
bool FileExists(const char* name);
