/*
 * Builds a scatter plot as SVG text. A first loop gathers the ranges of x and of y with its error
 * bars; Axes pads them once and then serves both the ticks and the mapping to drawing coordinates,
 * so grid, bars and circles agree. SVG paints in document order, which puts the circles over the
 * bars and the bars over the grid. Title and axis labels go through append_escaped before they
 * enter the markup.
 */
#include "render/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/html_text.h"

namespace calyra::render {

namespace {

// In viewBox units, not screen pixels. The margins leave a plot area of 640 - 78 - 16 = 546 by 380
// - 30 - 56 = 294.
constexpr double WIDTH = 640, HEIGHT = 380;
constexpr double LEFT = 78, RIGHT = 16, TOP = 30, BOTTOM = 56;

struct Range {
    // Starting with the ends inverted lets the first add set both of them.
    double low = INFINITY;
    double high = -INFINITY;
    void add(double value) {
        low = std::min(low, value);
        high = std::max(high, value);
    }
    // Widened by a twentieth on each side, so that no point sits on the
    // frame, and around a single value, so that a scale exists.
    Range padded() const {
        Range range = *this;
        double margin = (range.high - range.low) * 0.05;
        // A spread within rounding error of the values counts as a single value: 20 to 20 becomes
        // 19 to 21, and 0 to 0 becomes -1 to 1. Without this the scale would divide by zero.
        if (range.high - range.low <= std::abs(range.high) * 1e-12) margin = range.high == 0 ? 1 : std::abs(range.high) * 0.05;
        range.low -= margin;
        range.high += margin;
        return range;
    }
};

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// 1, 2 or 5 times a power of ten, near a fifth of the range.
double tick_step(const Range& range) {
    // For 19 to 21, raw is 0.4 and power 0.1; 0.1 and 0.2 are too small, so the step is 0.5.
    // Rounding up means the range spans at most about five steps.
    const double raw = (range.high - range.low) / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0})
        if (raw <= factor * power) return factor * power;
    // Reached when raw lies above five powers: 0.7 gives a step of 1.
    return 10 * power;
}

// The multiples of `step` inside the range; none where the range is too
// narrow for its numbers to step through.
std::vector<double> ticks(const Range& range, double step) {
    std::vector<double> found;
    // Written as a negation so that a NaN step is refused too.
    if (!(step > 0) || !std::isfinite(step)) return found;
    const double first = std::ceil(range.low / step);
    // The cap ends the loop even where first is so large that adding i no longer changes it.
    for (int i = 0; i < 12; ++i) {
        // Multiplying afresh, instead of adding step each time, keeps rounding errors from piling
        // up. The small tolerance below keeps a last tick that rounding puts just past the end.
        const double tick = (first + i) * step;
        if (tick > range.high + step * 1e-9) break;
        found.push_back(tick);
    }
    return found;
}

std::string tick_text(double value, double step) {
    char text[32];
    // Neither a rounding remainder nor a negative zero should show as "-0.0".
    if (std::abs(value) < step * 1e-9) value = 0;
    const double magnitude = std::max(std::abs(value), step);
    if (magnitude >= 1e6 || step < 1e-4) {
        std::snprintf(text, sizeof text, "%.3g", value);
    } else {
        // As many decimals as the step needs: 0.5 gives one, 20 gives none. The 1e-9 keeps a
        // logarithm that lands just under a whole number, as for 0.001, from adding a digit.
        const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
    }
    return text;
}

class Axes {
public:
    // Takes the bare data ranges; padding them beforehand would widen them twice.
    Axes(Range x, Range y) : x_(x.padded()), y_(y.padded()) {}

    // The low end maps to 78 and the high end to 640 - 16 = 624.
    double px(double value) const { return LEFT + (value - x_.low) / (x_.high - x_.low) * (WIDTH - LEFT - RIGHT); }
    // SVG's y grows downwards, so the value is subtracted: the low end maps to 324, the high end
    // to 30.
    double py(double value) const { return HEIGHT - BOTTOM - (value - y_.low) / (y_.high - y_.low) * (HEIGHT - TOP - BOTTOM); }

    void draw(std::string& svg, const PlotData& data) const {
        svg += "<g class=\"grid\">";
        const double x_step = tick_step(x_), y_step = tick_step(y_);
        for (double tick : ticks(x_, x_step)) {
            const std::string at = number(px(tick));
            svg += "<line x1=\"" + at + "\" x2=\"" + at + "\" y1=\"" + number(TOP) + "\" y2=\"" + number(HEIGHT - BOTTOM) + "\"/>";
            svg += "<text class=\"tick\" x=\"" + at + "\" y=\"" + number(HEIGHT - BOTTOM + 16) + "\" text-anchor=\"middle\">" +
                   tick_text(tick, x_step) + "</text>";
        }
        for (double tick : ticks(y_, y_step)) {
            const std::string at = number(py(tick));
            svg += "<line x1=\"" + number(LEFT) + "\" x2=\"" + number(WIDTH - RIGHT) + "\" y1=\"" + at + "\" y2=\"" + at + "\"/>";
            svg += "<text class=\"tick\" x=\"" + number(LEFT - 6) + "\" y=\"" + number(py(tick) + 4) + "\" text-anchor=\"end\">" +
                   tick_text(tick, y_step) + "</text>";
        }
        svg += "</g>";
        svg += "<rect class=\"frame\" x=\"" + number(LEFT) + "\" y=\"" + number(TOP) + "\" width=\"" +
               number(WIDTH - LEFT - RIGHT) + "\" height=\"" + number(HEIGHT - TOP - BOTTOM) + "\"/>";
        svg += "<text class=\"label\" x=\"" + number((LEFT + WIDTH - RIGHT) / 2) + "\" y=\"" + number(HEIGHT - 12) +
               "\" text-anchor=\"middle\">";
        append_escaped(svg, data.x_label);
        svg += "</text><text class=\"label\" transform=\"translate(16 " + number((TOP + HEIGHT - BOTTOM) / 2) +
               ") rotate(-90)\" text-anchor=\"middle\">";
        append_escaped(svg, data.y_label);
        svg += "</text>";
    }

private:
    Range x_, y_;
};

// Indexes without a check: i must be below the size of both x and y.
bool finite_point(const PlotData& data, std::size_t i) { return std::isfinite(data.x[i]) && std::isfinite(data.y[i]); }

double error_at(const PlotData& data, std::size_t i) {
    // The error list may be shorter than the points. A missing or non-finite error becomes 0,
    // which svg_plot takes as "no bar".
    const double error = i < data.error.size() ? std::abs(data.error[i]) : NAN;
    return std::isfinite(error) ? error : 0;
}

}  // namespace

std::string svg_plot(const PlotData& data) {
    // Surplus entries of the longer list are ignored.
    const std::size_t count = std::min(data.x.size(), data.y.size());
    Range x, y;
    std::size_t points = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!finite_point(data, i)) continue;
        ++points;
        x.add(data.x[i]);
        y.add(data.y[i] - error_at(data, i));
        y.add(data.y[i] + error_at(data, i));
    }
    // Finite values can still lie an infinite distance apart, such as -1e308 and 1e308, and the
    // scale could not divide by that. The test must come before Axes is made.
    if (points < 2 || !std::isfinite(x.high - x.low) || !std::isfinite(y.high - y.low)) return "";

    const Axes axes(x, y);
    std::string svg = "<svg class=\"plot\" viewBox=\"0 0 " + number(WIDTH) + " " + number(HEIGHT) +
                      "\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\"><title>";
    append_escaped(svg, data.title);
    svg += "</title>";
    axes.draw(svg, data);
    svg += "<g class=\"errors\">";
    for (std::size_t i = 0; i < count; ++i) {
        // Zero also stands for a point that is not drawn, so one test skips both cases.
        const double error = finite_point(data, i) ? error_at(data, i) : 0;
        if (error == 0) continue;
        const std::string at = number(axes.px(data.x[i]));
        const std::string low = number(axes.py(data.y[i] - error)), high = number(axes.py(data.y[i] + error));
        svg += "<line x1=\"" + at + "\" x2=\"" + at + "\" y1=\"" + low + "\" y2=\"" + high + "\"/>";
        // A cap 8 units wide closes the bar at each end.
        for (const auto& end : {low, high})
            svg += "<line x1=\"" + number(axes.px(data.x[i]) - 4) + "\" x2=\"" + number(axes.px(data.x[i]) + 4) +
                   "\" y1=\"" + end + "\" y2=\"" + end + "\"/>";
    }
    svg += "</g><g class=\"points\">";
    for (std::size_t i = 0; i < count; ++i) {
        if (!finite_point(data, i)) continue;
        svg += "<circle cx=\"" + number(axes.px(data.x[i])) + "\" cy=\"" + number(axes.py(data.y[i])) + "\" r=\"3.5\"/>";
    }
    svg += "</g></svg>";
    return svg;
}

}  // namespace calyra::render
