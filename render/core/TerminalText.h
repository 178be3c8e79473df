#pragma once

// Text from outside the renderer (a file's name, a library's message) made safe to show on
// a terminal: every control character (newline, tab, ESC, DEL, the C1 controls) and every
// byte that is not UTF-8 is written out as \n, \r, \t or \xNN, so what is printed cannot
// move the cursor, recolour the terminal or fake a line. Printable UTF-8 passes unchanged.
#include <string>
#include <string_view>

namespace plumora::render
{
std::string printable (std::string_view text);
} // namespace plumora::render
