#pragma once
// The words of a table row with its {figures} filled in: how rescue and restore say each way they
// end, from one table each.
#include <functional>
#include <string>
#include <string_view>

// `words` with every "{name}" in it replaced by figure(name); a brace without its close stays.
std::string FilledWords(const char* words,
                        const std::function<std::string(std::string_view)>& figure);

// What a figure of no name the table knows gives: the name in its braces, as it was written, for
// the test of the line to show.
std::string UnknownFigure(std::string_view name);
