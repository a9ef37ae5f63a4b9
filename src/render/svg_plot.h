#pragma once

#include <string>
#include <vector>

namespace calyra::render {

// Values of one quantity against a reference, for an inline SVG plot.
// Labels are plain text (escaped when drawn); `error` holds the expanded
// uncertainty of each value, NaN where none is given.
struct PlotData {
    std::string title;
    std::string x_label;
    std::string y_label;
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> error;
};

// The plot as an <svg> element: points with error bars, both axes with
// ticks and their labels, scaled to its container. Points whose
// coordinates are not finite are left out; "" when fewer than two remain.
// Draws nothing but lines, circles and text: no script, no links, no style
// from the data.
std::string svg_plot(const PlotData& data);

}  // namespace calyra::render
