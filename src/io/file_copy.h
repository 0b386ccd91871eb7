#pragma once

#include <string>

namespace kestrel {

// Creates the file at to (which must not exist) holding the bytes of the file
// at from, copied by the system without passing through this process
// (copy_file_range, else plain reads and writes). Not made durable: sync it
// when it must be. Throws FileException naming the file that failed; a file
// at to begun is then removed.
void CopyFileContents(const std::string& from, const std::string& to);

}  // namespace kestrel
