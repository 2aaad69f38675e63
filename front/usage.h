#pragma once
// The texts the program shows about itself.

// The title line, the credit line and an empty line, on the console.
void ShowBanner();

// The usage page, on the console.
void ShowUsage();

// --help and --version: the same texts on standard output, with Unix line ends.
void PrintUsage();
void PrintVersion();
