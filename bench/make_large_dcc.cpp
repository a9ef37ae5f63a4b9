// Writes a large certificate for whole-process benchmarks: the result tables
// (the content of <dcc:results>) of a real certificate repeated until the
// file reaches a given size. The copy stays schema-valid, since a results
// element may hold any number of results.
//
//   bench-make-large-dcc <certificate.xml> <megabytes> <output.xml>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

std::string read_whole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: bench-make-large-dcc <certificate.xml> <megabytes> <output.xml>\n";
        return 2;
    }
    try {
        std::string source = read_whole(argv[1]);
        const std::string open_tag = "<dcc:results>", close_tag = "</dcc:results>";
        auto open = source.find(open_tag);
        auto close = source.rfind(close_tag);
        if (open == std::string::npos || close == std::string::npos || close < open)
            throw std::runtime_error("no <dcc:results> element found");
        auto inner_start = open + open_tag.size();
        std::string head = source.substr(0, inner_start);
        std::string results = source.substr(inner_start, close - inner_start);
        std::string tail = source.substr(close);

        const double target = std::atof(argv[2]) * 1e6;
        std::ofstream out(argv[3], std::ios::binary);
        out << head;
        double written = static_cast<double>(head.size() + tail.size());
        do {
            out << results;
            written += static_cast<double>(results.size());
        } while (written < target);
        out << tail;
        if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[3]);
    } catch (const std::exception& error) {
        std::cerr << "bench-make-large-dcc: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
