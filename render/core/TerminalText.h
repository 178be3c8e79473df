#pragma once

// Text from outside the renderer (a file's name, a library's message) made safe to show on
// a terminal before it is printed.
#include <string>
#include <string_view>

namespace plumora::render
{
// `text` with every control character (a newline, a tab, an escape sequence's ESC, DEL,
// the C1 controls) and every byte that is not UTF-8 written out as \n, \r, \t or \xNN,
// so that what is printed cannot move the cursor, recolour the terminal or fake a line.
// Printable UTF-8, accents and symbols included, passes unchanged.
std::string printable (std::string_view text);
} // namespace plumora::render
