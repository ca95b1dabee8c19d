// output_file.h -- the files a run leaves (a screenshot, a recording), opened the way a careful tool opens
// them, and finished or abandoned: shared by the outputs' files, defined by output_file.cpp.
//  - "-", and a target that is standard output, a FIFO or a device, is written straight into: no rename
//    could put a picture into a pipe, and renaming over /dev/null would replace it.
//    Every name of standard output is one ("-", /dev/stdout, /dev/fd/1, the file it was redirected to).
//    A terminal is refused: a picture's bytes are no text to show.
//  - A regular file that may not be written is refused, as cp refuses it.
//  - A symbolic link is written where it points (the link stays a link); one that points nowhere is refused.
//  - Otherwise the file is written under a temporary name (made exclusively, never through an existing
//    name) and renamed into place when finished, so a failure or a signal never leaves half a file, and the
//    temporary goes with it. An existing file that a rename would part from its other hard links or its
//    owner, or that cannot be renamed over (a sticky folder, a folder we may not write), is written into
//    at the end from the temporary instead, as cp writes it. A finished file that can be put in place in
//    neither way is kept under its temporary name, and the reason says so.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "outputs.h"   // abandon_all_outputs, output_is_standard_output

struct OutputFile {
    FILE* stream = nullptr;
    bool straight = false;    // written into the target itself
    bool copy_in = false;     // finished by copying the temporary into the existing target
    int slot = -1;            // its temporary's place in the table that signals clean up
    std::string final_path;   // what the temporary becomes
};

// Whether a target can be written, checked before a run: empty when it can, otherwise the reason.
std::string check_output(const std::string& path);
// Opens it for writing: empty on success, otherwise the reason (the target untouched).
std::string open_output(OutputFile& output, const std::string& path, const char* kind);
// Flushes, closes and renames into place: empty on success; on failure the output is abandoned.
std::string finish_output(OutputFile& output);
// Closes it and removes its temporary; the target stays as it was.
void abandon_output(OutputFile& output);
// A new file that must replace nothing: opened under a temporary name made exclusively in the folder,
// then placed under the first of the names not yet taken (a link, which never replaces). Empty on
// success (placed is the name), otherwise the reason, naming the file or folder, and nothing is left.
std::string open_new_file(OutputFile& output, const std::string& folder, const char* kind);
std::string place_new_file(OutputFile& output, const std::vector<std::string>& names, std::string& placed);
