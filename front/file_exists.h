#pragma once
// True when a file of that name can be opened for reading and writing and the name is not empty.
// Every error is taken as the answer "no"; nothing is left pending.
bool FileExists(const char* name);
