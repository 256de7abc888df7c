#pragma once
// The name test shared by both process back ends: a pattern and a module name
// are lower-cased in the letters A to Z only, and the name matches when it
// contains the pattern anywhere. Works on 8-bit names (Linux) and UTF-16 names
// (Windows) alike.

#include <string>
#include <string_view>

namespace haltapp {

// Lower-cases the letters A to Z; every other character is left unchanged.
template <class Char> std::basic_string<Char> lowerAsciiLetters(std::basic_string_view<Char> text) {
    std::basic_string<Char> out(text);
    for (Char& c : out) {
        if (c >= Char('A') && c <= Char('Z'))
            c = static_cast<Char>(c - Char('A') + Char('a'));
    }
    return out;
}

// True when the module name, lower-cased like the pattern, contains the
// already lower-cased pattern.
template <class Char>
bool nameMatches(std::basic_string_view<Char> moduleName,
                 std::basic_string_view<Char> lowerPattern) {
    return lowerAsciiLetters(moduleName).find(lowerPattern) != std::basic_string<Char>::npos;
}

} // namespace haltapp
