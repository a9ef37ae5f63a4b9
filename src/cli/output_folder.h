#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace calyra::cli {

// A file to write: its name in the output folder and its whole content.
struct OutputFile {
    std::string name;
    std::string content;
};

// Writes every file whole into `folder` (which must exist) and returns
// their paths: each is written beside its place first and takes its name
// in one rename, keeping the mode of a file it replaces. A program may
// write thousands of files at once, so they are not written one by one
// through the general output writer, which looks through the folder for
// dead temporaries on every write. A name held by anything but a regular
// file (a link, a pipe) is written through it. Throws RuntimeError.
std::vector<std::filesystem::path> write_into_folder(const std::filesystem::path& folder,
                                                     const std::vector<OutputFile>& files);

}  // namespace calyra::cli
