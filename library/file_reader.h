// libvellaac's file interface (vellaac/vellaac_file.h): the containers'
// media sources in front of the library's decoder.  What the interface
// needs of its own beyond the public header.
#pragma once

#include <string>

#include "vellaac/vellaac.h"

namespace vellaac {

// The error code of a media source's refusal to open, from its message:
// the readers word each refusal once, and say "encrypted", "not AAC", "no
// AAC" and the like where the stream is of a kind this decoder cannot
// read.
int open_error_code(const std::string& message);

}  // namespace vellaac
