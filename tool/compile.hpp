// `tessel compile`: ASN.1 modules to project metadata. The one command that
// links the compiler library; the others only load the plug-in.
#pragma once

#include <string>
#include <vector>

namespace tessel::tool {

// Compiles `files` together and writes the metadata to `output` (standard
// output for "" or "-"); with `list`, prints the entries made. Warnings go to
// standard error. Throws Failure with the compiler's message (status 1) when
// a module has an error (with `strict`, also a warning), in which case
// nothing is written.
int compileModules(const std::vector<std::string>& files, const std::string& output, bool list, bool strict);

}  // namespace tessel::tool
