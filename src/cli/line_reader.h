#pragma once

#include <istream>
#include <memory>
#include <string>

namespace calyra::cli {

// Where the shell reads its command lines from.
class LineReader {
public:
    virtual ~LineReader() = default;
    // The next line without its line break; false at the end of input.
    virtual bool read_line(std::string& line) = 0;
};

// Plain lines from a stream, as scripts and tests feed them; lines may end
// in LF or CR LF.
class StreamLineReader : public LineReader {
public:
    explicit StreamLineReader(std::istream& in) : in_(in) {}
    bool read_line(std::string& line) override;

private:
    std::istream& in_;
};

// Lines from `in`: when it is standard input and a terminal, with line
// editing and history (libedit); plain lines otherwise.
std::unique_ptr<LineReader> line_reader_for(std::istream& in);

}  // namespace calyra::cli
