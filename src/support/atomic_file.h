#pragma once

#include <filesystem>
#include <string_view>

namespace calyra {

// Writes one of the program's own files (a cached schema) so that it holds
// either its old or its whole new text, even if the process dies: the text
// goes into an unnamed file in the same folder, which gets a name only once
// it is complete and then replaces the target in one rename. A new file gets
// the ordinary mode (0666 less the umask). Only a regular file or a missing
// one is ever replaced; anything else at the path fails. Throws RuntimeError
// naming the path.
void write_file_atomically(const std::filesystem::path& target, std::string_view content);

// Writes a file the user named for output (-o) as ordinary output behaves:
// - a symbolic link is followed: its target is written and the link stays;
// - a regular file is replaced as above, keeping its mode and, where
//   allowed, its owner and group; when its folder cannot be written or the
//   owner cannot be kept, it is overwritten in place;
// - a missing file is created as above, with the ordinary mode;
// - anything else (pipes, terminals, devices) and anything reached through
//   /dev, /proc or /sys is opened and written directly, never replaced;
// - the program's own standard output or error is written after what the
//   program printed there so far.
// Callers hand over the complete text, so a failed conversion never touches
// the file. Nothing new is ever created below /dev, /proc or /sys. Throws
// RuntimeError naming the path.
void write_output_file(const std::filesystem::path& target, std::string_view content);

// Whether write_output_file writes `target` as it is rather than replacing
// it: a device, pipe or socket (links followed), or anything below /dev,
// /proc or /sys. Such a name is used as given, never completed (no file
// extension is added to it).
bool is_written_directly(const std::filesystem::path& target);

// Removes from `folder` the temporary files that writers of the two
// functions above left when they died mid-write (on file systems where a
// temporary has a name while it is written): those named as such, no
// longer locked by their writer and untouched for a minute. Every write
// does this for its own folder first.
void remove_dead_temporaries(const std::filesystem::path& folder);

}  // namespace calyra
