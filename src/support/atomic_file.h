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
// the file. Throws RuntimeError naming the path.
void write_output_file(const std::filesystem::path& target, std::string_view content);

}  // namespace calyra
