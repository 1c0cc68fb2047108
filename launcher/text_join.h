// Joining a few texts into a fixed buffer, cut to fit: the launcher's
// messages embed names from the package, which may be longer than the
// buffers the dialogs use.
#pragma once

#include <cstddef>
#include <initializer_list>

namespace stub16 {

// Writes the parts one after another into out (size bytes, size >= 1), as
// far as size - 1 characters go, and always terminates the text.
void JoinText(char* out, std::size_t size, std::initializer_list<const char*> parts);

}  // namespace stub16
