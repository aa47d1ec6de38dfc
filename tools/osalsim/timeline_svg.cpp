// The timeline picture. Everything is drawn in one coordinate system of
// pixels: labels on the left, the plot from plotLeft to plotRight, where x
// is virtual time from boot to the end of the run's last tick, rows of
// the tasks from the top, then the counters, then the legend. Styles are
// inline CSS classes, so the file needs nothing else; every mark carries a
// <title> that browsers show as its tooltip.
#include "timeline_svg.h"

#include <algorithm>
#include <map>

#include "text_file.h"

namespace osalsim {
namespace {

// The plot is 1160 pixels wide, from 210 to 1370.
constexpr double width = 1400, plotLeft = 210, plotRight = width - 30;
constexpr double axisTop = 48, rowsTop = 62, rowHeight = 22, counterHeight = 44, legendHeight = 58;
constexpr double charWidth = 5.2;  // of the 9 px font of a wait's name, for a conservative fit

// The class names here are those that rect, text and the path and polyline elements write below,
// so both must change together. A class rule outranks the plain text rule, which is how title,
// note and waitname get their own font sizes.
const char style[] =
    "text{font-family:sans-serif;font-size:11px;fill:#222}"
    ".title{font-size:15px;font-weight:bold}"
    ".label{text-anchor:end}"
    ".note{font-size:10px;fill:#555}"
    ".grid{stroke:#ddd;stroke-width:1}"
    ".row{fill:#f6f6f6}"
    ".running{fill:#2e6cc0}"
    ".idle{fill:#c8c8c8}"
    ".wait{fill:#f3c26b}"
    ".waitname{font-size:9px;fill:#5a3d00}"
    ".signal{fill:#8e44ad}"
    ".raise{fill:#d62728}"
    ".fatal{fill:#7a0000;stroke:#fff;stroke-width:0.8}"
    ".counter{fill:none;stroke:#2a9d8f;stroke-width:1.5}";

// The leading space lets calls be chained straight after a tag's name or another attribute.
std::string attribute(const char *name, double value) { return std::string(" ") + name + "=\"" + fixed3(value) + "\""; }

// Leaves the tag open: the caller ends it with "/>", or with ">", a tooltip and "</rect>" when the
// bar has a title.
std::string rect(const char *cls, double x, double y, double w, double h)
{
    return std::string("<rect class=\"") + cls + "\"" + attribute("x", x) + attribute("y", y) +
           attribute("width", w) + attribute("height", h);
}

// Escapes content itself, so callers pass raw text; escaping it beforehand would show the entities
// literally.
std::string text(const char *cls, double x, double y, const std::string &content)
{
    return std::string("<text class=\"") + cls + "\"" + attribute("x", x) + attribute("y", y) + ">" +
           xmlText(content) + "</text>\n";
}

// A title describes the element that encloses it, so this goes between that element's opening and
// closing tags.
std::string tooltip(const std::string &content) { return "<title>" + xmlText(content) + "</title>"; }

// The path of an event's marker centred at (x, y).
std::string marker(Recording::EventKind kind, double x, double y)
{
    std::string at = fixed3(x), top = fixed3(y - 6), bottom = fixed3(y + 6);
    switch (kind) {
    case Recording::EventKind::Signal:  // a triangle pointing down
        return "M" + fixed3(x - 5) + "," + top + " L" + fixed3(x + 5) + "," + top + " L" + at + "," + fixed3(y + 3) + " Z";
    case Recording::EventKind::Raise:   // a diamond
        return "M" + at + "," + top + " L" + fixed3(x + 5) + "," + fixed3(y) + " L" + at + "," + bottom + " L" +
               fixed3(x - 5) + "," + fixed3(y) + " Z";
    case Recording::EventKind::Fatal:   // a square
        return "M" + fixed3(x - 4) + "," + fixed3(y - 4) + " h8 v8 h-8 Z";
    }
    return "";
}

// The spacing of the time axis's marks, in milliseconds: at most 14 marks.
double axisStep(double milliseconds)
{
    // Tries 0.5, 1, 2.5, 5, 10, 25 and so on, and takes the first that divides the span into 14
    // steps or fewer: for 100 ms, 5 gives 20 steps and is refused, 10 gives 10. The mark at zero
    // comes on top of these.
    for (double step = 0.5;; step *= 10)
        for (double factor : {1.0, 2.0, 5.0})
            if (milliseconds / (step * factor) <= 14)
                return step * factor;
}

std::string millisecondsText(double milliseconds)
{
    std::string out = fixed3(milliseconds);
    // Stops at the decimal point at the latest, so zeros of the whole part stay: "2.500" becomes
    // "2.5", and "10.000" becomes "10." and then "10".
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    return out + " ms";
}

}  // namespace

bool writeTimelineSvg(const Recording &recording, const std::string &title, const std::string &path,
                      std::string &error)
{
    // A recording of no length gets an end of 1, since x divides by it.
    double end = recording.end > 0 ? recording.end : 1;
    // Maps microseconds to pixels: with an end of 8000, the time 4000 lands at 210 + 0.5 * 1160 =
    // 790.
    auto x = [end](double microseconds) { return plotLeft + microseconds / end * (plotRight - plotLeft); };
    std::map<int, std::size_t> rowOf;
    std::map<int, std::string> nameOf;
    for (std::size_t i = 0; i < recording.tracks.size(); i++) {
        rowOf[recording.tracks[i].pid] = i;
        nameOf[recording.tracks[i].pid] = recording.tracks[i].name + " (" + std::to_string(recording.tracks[i].pid) + ")";
    }
    // The lookup by operator[] gives a pid without a track row 0 and an empty name, so slices and
    // events are expected to name recorded tracks.
    auto rowTop = [&](int pid) { return rowsTop + static_cast<double>(rowOf[pid]) * rowHeight; };
    // The heights build on each other: three tracks and two counters put the counters at 62 + 66 +
    // 14 = 142, the legend at 142 + 88 + 10 = 240 and the bottom edge at 298.
    double countersTop = rowsTop + static_cast<double>(recording.tracks.size()) * rowHeight + 14;
    double legendTop = countersTop + static_cast<double>(recording.counters.size()) * counterHeight + 10;
    double height = legendTop + legendHeight;

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\"" +
                      attribute("width", width) + attribute("height", height) + " viewBox=\"0 0 " + fixed3(width) +
                      " " + fixed3(height) + "\">\n";
    // The style goes in unescaped, so it must stay free of "<" and "&".
    out += tooltip(title) + "\n<style>" + std::string(style) + "</style>\n";
    out += rect("background", 0, 0, width, height) + " fill=\"#fff\"/>\n";
    out += text("title", 12, 24, title);

    out += "<g id=\"axis\">\n";
    double milliseconds = end / 1000;
    double step = axisStep(milliseconds);
    // The small slack keeps the mark at the very end of the run when rounding puts it a hair
    // beyond milliseconds.
    for (double mark = 0; mark <= milliseconds + 1e-9; mark += step) {
        double at = x(mark * 1000);
        // SVG paints in document order, so the rows drawn later cover these lines, which show
        // through the gaps of 2 pixels between rows.
        out += "<line class=\"grid\"" + attribute("x1", at) + attribute("y1", axisTop) + attribute("x2", at) +
               attribute("y2", legendTop - 6) + "/>\n";
        out += text("note", at + 2, axisTop - 4, millisecondsText(mark));
    }
    out += "</g>\n";

    out += "<g id=\"tasks\">\n";
    for (const Recording::Track &track : recording.tracks) {
        double top = rowTop(track.pid);
        out += "<g class=\"task\" data-pid=\"" + std::to_string(track.pid) + "\">\n";
        out += text("label", plotLeft - 8, top + 15, nameOf[track.pid]);
        out += rect("row", plotLeft, top + 1, plotRight - plotLeft, rowHeight - 2) + "/>\n";
        // Goes through all slices once per track, so that each task's bars land inside its own
        // group.
        for (const Recording::Slice &slice : recording.slices) {
            if (slice.pid != track.pid)
                continue;
            // A slice too short to see is widened to 0.6 pixels, so it may reach slightly into the
            // next one.
            double left = x(slice.start), w = std::max(x(slice.end) - left, 0.6);
            std::string tick = ", tick " + std::to_string(slice.jiffies);
            if (slice.kind == Recording::SliceKind::Running) {
                out += rect("running", left, top + 3, w, rowHeight - 6) + ">" +
                       tooltip(nameOf[slice.pid] + " runs" + tick) + "</rect>\n";
            } else if (slice.kind == Recording::SliceKind::Idle) {
                out += rect("idle", left, top + 3, w, rowHeight - 6) + ">" +
                       tooltip(nameOf[slice.pid] + " holds the CPU: the machine is idle" + tick) + "</rect>\n";
            } else {
                std::string tip = nameOf[slice.pid] + " waits in " + slice.detail + tick;
                // A wait's bar is 10 pixels high against 16 for running and idle, so the two
                // differ by shape as well as by colour.
                out += rect("wait", left, top + 6, w, rowHeight - 12) + ">" + tooltip(tip) + "</rect>\n";
                // The name where it fits, else as much of it as fits, cut with "...".
                auto fits = static_cast<std::size_t>(std::max((w - 6) / charWidth, 0.0));
                // A bar of 80 pixels has room for (80 - 6) / 5.2 = 14 characters: a name of 14 is
                // written whole, one of 20 as its first 11 and "...". Below 12 a longer name is
                // left to the tooltip. The lower bound of 0 in fits keeps a narrow bar from
                // turning a negative number into a huge unsigned one.
                if (fits >= slice.name.size())
                    out += text("waitname", left + 3, top + 14, slice.name);
                else if (fits >= 12)
                    out += text("waitname", left + 3, top + 14, slice.name.substr(0, fits - 3) + "...");
            }
        }
        out += "</g>\n";
    }
    out += "</g>\n";

    out += "<g id=\"events\">\n";
    // Drawn after all the rows, so that no bar hides a marker.
    for (const Recording::Event &event : recording.events) {
        const char *kind = eventKindName(event.kind);
        std::string tip = std::string(kind) + " on " + nameOf[event.pid] + ", tick " + std::to_string(event.jiffies) +
                          ": " + event.text;
        // The kind's name doubles as the CSS class, so the style needs a rule of the same name.
        // The 11 is half of rowHeight and centres the marker in its row.
        out += std::string("<path class=\"") + kind + "\" d=\"" + marker(event.kind, x(event.at), rowTop(event.pid) + 11) +
               "\">" + tooltip(tip) + "</path>\n";
    }
    out += "</g>\n";

    out += "<g id=\"counters\">\n";
    for (std::size_t i = 0; i < recording.counters.size(); i++) {
        const Recording::Counter &counter = recording.counters[i];
        double top = countersTop + static_cast<double>(i) * counterHeight, bottom = top + counterHeight - 8;
        // Each counter is scaled to its own peak, so heights can't be compared between counters;
        // the label "0 to ..." gives the scale.
        std::uint32_t most = 0;
        for (const Recording::Sample &sample : counter.samples)
            most = std::max(most, sample.value);
        out += "<g class=\"countertrack\" data-name=\"" + xmlText(counter.name) + "\">\n";
        out += text("label", plotLeft - 8, top + 14, counter.name);
        out += text("label note", plotLeft - 8, top + 27, "0 to " + std::to_string(most));
        out += rect("row", plotLeft, top, plotRight - plotLeft, counterHeight - 8) + "/>\n";
        // Without samples the label and the empty row remain, and front() below is not reached.
        if (!counter.samples.empty()) {
            // The peak lies 32 pixels above bottom, 4 below the row's top; with a peak of 8, the
            // value 2 lies 8 pixels up. A counter that stays at zero is drawn along the bottom,
            // without dividing by zero.
            auto y = [&](std::uint32_t value) {
                return most == 0 ? bottom : bottom - static_cast<double>(value) / most * (counterHeight - 12);
            };
            std::string points;
            double lastY = y(counter.samples.front().value);
            for (const Recording::Sample &sample : counter.samples) {
                double at = x(sample.at);
                // Two points at the same x, first at the old value and then at the new, make a
                // vertical step instead of a slope. The first sample merely repeats its point.
                points += fixed3(at) + "," + fixed3(lastY) + " ";
                lastY = y(sample.value);
                points += fixed3(at) + "," + fixed3(lastY) + " ";
            }
            // Holds the last value up to the end of the run.
            points += fixed3(plotRight) + "," + fixed3(lastY);
            out += "<polyline class=\"counter\" points=\"" + points + "\">" + tooltip(counter.name) + "</polyline>\n";
        }
        out += "</g>\n";
    }
    out += "</g>\n";

    out += "<g id=\"legend\">\n";
    double lx = plotLeft, ly = legendTop + 8;
    // The mark is built from lx before the call, and the body then moves lx on for the next one.
    // The step estimates 5.6 pixels per character: "running" takes 30 + 7 * 5.6 = 69.2.
    auto swatch = [&](const std::string &mark, const std::string &label) {
        out += mark + "\n" + text("note", lx + 16, ly + 9, label);
        lx += 30 + static_cast<double>(label.size()) * 5.6;
    };
    swatch(rect("running", lx, ly, 12, 12) + "/>", "running");
    swatch(rect("wait", lx, ly + 3, 12, 6) + "/>", "waiting (in the call named)");
    swatch(rect("idle", lx, ly, 12, 12) + "/>", "idle: init, osalsim's own task, holds the CPU");
    // Uses marker() as the events do, so the legend follows any change to the shapes.
    for (auto kind : {Recording::EventKind::Signal, Recording::EventKind::Raise, Recording::EventKind::Fatal}) {
        const char *name = eventKindName(kind);
        const char *label = kind == Recording::EventKind::Signal  ? "signal pending"
                            : kind == Recording::EventKind::Raise ? "raise ended a guarded call"
                                                                  : "fatal message";
        swatch(std::string("<path class=\"") + name + "\" d=\"" + marker(kind, lx + 6, ly + 6) + "\"/>", label);
    }
    swatch("<polyline class=\"counter\" points=\"" + fixed3(lx) + "," + fixed3(ly + 10) + " " + fixed3(lx + 6) + "," +
               fixed3(ly + 10) + " " + fixed3(lx + 6) + "," + fixed3(ly + 2) + " " + fixed3(lx + 12) + "," +
               fixed3(ly + 2) + "\"/>",
           "counter");
    out += text("note", plotLeft, ly + 32,
                "Virtual time, 4 ms per tick; what happened within one tick is spread evenly across it to show its "
                "order. Hover a mark for its details.");
    out += "</g>\n</svg>\n";
    // The picture is complete in memory before the file is opened.
    return writeTextFile(path, out, error);
}

}  // namespace osalsim
