#pragma once
// The texts the program shows about itself.

// The title line, the credit line and an empty line, on the console.
void ShowBanner();

// The usage page, on the console.
void ShowUsage();

// --help (-h): the title line, the usage page and how the program meets Linux (drives, colours,
// exit statuses); --version: the title line and the build's version, the one qivtool reports too.
// On standard output, with Unix line ends.
void PrintUsage();
void PrintVersion();
