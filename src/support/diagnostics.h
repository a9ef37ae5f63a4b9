#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace calyra::diagnostics {

// The kinds of notices the unit library sends besides its warning lists.
enum class Category { Runtime, NonDsiUnit, General, Deprecation };

// The name printed in front of a notice, e.g. "RuntimeWarning".
std::string_view category_name(Category category);

// Sends one notice: printed to stderr as "<Category>: <message>", or
// recorded by the innermost active Capture, or dropped once silenced.
void send(Category category, std::string_view message);

// Drops every notice of every category for the rest of the process.
void silence_all();
bool is_silenced();

struct Notice {
    Category category;
    std::string message;
};

// Collects the notices sent while it is alive instead of printing them, for
// tests and for front ends that show them in their own words; captures nest
// (the innermost one receives).
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    const std::vector<Notice>& notices() const { return notices_; }
    std::vector<std::string> messages() const;

private:
    friend void send(Category, std::string_view);
    std::vector<Notice> notices_;
    Capture* outer_;
};

// Lifts the process-wide silencing again; only for tests that check it.
void reset_silencing_for_tests();

}  // namespace calyra::diagnostics
