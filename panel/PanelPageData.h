// The program resources generated at build time from the panel page.
#pragma once

#include <cstddef>

namespace panel
{
// Returns the named resource and its size, or nullptr and 0 when there is none.
const unsigned char* getNamedResource(const char* name, size_t& size);
} // namespace panel
