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

// The plot is 1370 - 210 = 1160 pixels wide however long the run was, so a longer run gets fewer
// pixels per microsecond; only the picture's height depends on the recording.
constexpr double width = 1400, plotLeft = 210, plotRight = width - 30;
// The offsets inside a row or a counter's band, such as top + 14 for a wait's name or + 11 for a
// marker's centre, are plain numbers fitted to these heights and have to change with them.
constexpr double axisTop = 48, rowsTop = 62, rowHeight = 22, counterHeight = 44, legendHeight = 58;
constexpr double charWidth = 5.2;  // of the 9 px font of a wait's name, for a conservative fit

// The markers take their class from eventKindName, so a rule here colours a marker only while its
// selector equals that string. The size in .waitname goes with charWidth. The text is put into the
// XML unescaped and so must stay free of < and &.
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

// The leading space lets calls be chained straight after a tag name or another attribute.
std::string attribute(const char *name, double value) { return std::string(" ") + name + "=\"" + fixed3(value) + "\""; }

// The tag is left open: the caller ends it with "/>", or with ">", a tooltip and "</rect>", or
// first adds attributes of its own as header does.
std::string rect(const char *cls, double x, double y, double w, double h)
{
    return std::string("<rect class=\"") + cls + "\"" + attribute("x", x) + attribute("y", y) +
           attribute("width", w) + attribute("height", h);
}

// The content is escaped here, so callers pass raw text; escaping it beforehand would show the
// escapes. y is the baseline, not the top of the letters.
std::string text(const char *cls, double x, double y, const std::string &content)
{
    return std::string("<text class=\"") + cls + "\"" + attribute("x", x) + attribute("y", y) + ">" +
           xmlText(content) + "</text>\n";
}

std::string tooltip(const std::string &content) { return "<title>" + xmlText(content) + "</title>"; }

// The path of an event's marker centred at (x, y).
std::string marker(Recording::EventKind kind, double x, double y)
{
    // In SVG y grows downwards, so y - 6 is the upper edge.
    std::string at = fixed3(x), top = fixed3(y - 6), bottom = fixed3(y + 6);
    switch (kind) {
    case Recording::EventKind::Signal:  // a triangle pointing down
        return "M" + fixed3(x - 5) + "," + top + " L" + fixed3(x + 5) + "," + top + " L" + at + "," + fixed3(y + 3) + " Z";
    case Recording::EventKind::Raise:   // a diamond
        return "M" + at + "," + top + " L" + fixed3(x + 5) + "," + fixed3(y) + " L" + at + "," + bottom + " L" +
               fixed3(x - 5) + "," + fixed3(y) + " Z";
    case Recording::EventKind::Fatal:   // a square
        // The lower-case commands are relative: 8 right, 8 down, 8 left, and Z draws the fourth
        // side, which centres the square on (x, y).
        return "M" + fixed3(x - 4) + "," + fixed3(y - 4) + " h8 v8 h-8 Z";
    }
    return "";
}

// The spacing of the time axis's marks, in milliseconds: at most 14 marks.
double axisStep(double milliseconds)
{
    // The steps tried are 0.5, 1, 2.5, 5, 10, 25, 50 and so on, and the first that divides the run
    // into no more than 14 parts wins. For 100 ms, 5 would give 20 parts and 10 gives 10, so the
    // step is 10.
    for (double step = 0.5;; step *= 10)
        for (double factor : {1.0, 2.0, 5.0})
            if (milliseconds / (step * factor) <= 14)
                return step * factor;
}

std::string millisecondsText(double milliseconds)
{
    std::string out = fixed3(milliseconds);
    // The loop stops at the decimal point, so zeros of the whole part survive: 10.000 becomes
    // "10." and then "10 ms", while 2.500 becomes "2.5 ms".
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    return out + " ms";
}

// Where everything goes: time to x, a task to its row, and the tops of
// the parts below the rows.
struct Layout {
    // A recording that ends at 0 gets 1 instead, because x divides by this value.
    double end;  // microseconds of the run, at least 1
    // Both maps are keyed by pid and filled from the tracks alone. The lookups below use at(),
    // which throws for a pid that has no track, so every event's pid needs one.
    std::map<int, std::size_t> rowOf;
    std::map<int, std::string> nameOf;
    double countersTop, legendTop, height;

    explicit Layout(const Recording &recording) : end(recording.end > 0 ? recording.end : 1)
    {
        for (std::size_t i = 0; i < recording.tracks.size(); i++) {
            const Recording::Track &track = recording.tracks[i];
            rowOf[track.pid] = i;
            nameOf[track.pid] = track.name + " (" + std::to_string(track.pid) + ")";
        }
        // With 3 tasks and 2 counters, countersTop is 62 + 66 + 14 = 142, legendTop 142 + 88 + 10
        // = 240 and height 298.
        countersTop = rowsTop + static_cast<double>(recording.tracks.size()) * rowHeight + 14;
        legendTop = countersTop + static_cast<double>(recording.counters.size()) * counterHeight + 10;
        height = legendTop + legendHeight;
    }
    // In a run of 100000 microseconds, 25000 lies at 210 + 0.25 * 1160 = 500. Nothing is clamped:
    // a time after end falls to the right of the plot.
    double x(double microseconds) const { return plotLeft + microseconds / end * (plotRight - plotLeft); }
    double rowTop(int pid) const { return rowsTop + static_cast<double>(rowOf.at(pid)) * rowHeight; }
    const std::string &name(int pid) const { return nameOf.at(pid); }
};

std::string header(const Layout &layout, const std::string &title)
{
    // The viewBox equals the size in pixels, so one unit of every coordinate is one pixel at the
    // natural size. The svg element stays open until writeTimelineSvg closes it.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\"" +
                      attribute("width", width) + attribute("height", layout.height) + " viewBox=\"0 0 " +
                      fixed3(width) + " " + fixed3(layout.height) + "\">\n";
    out += tooltip(title) + "\n<style>" + std::string(style) + "</style>\n";
    // The style sheet has no rule for this class, so the fill attribute gives the colour.
    out += rect("background", 0, 0, width, layout.height) + " fill=\"#fff\"/>\n";
    return out + text("title", 12, 24, title);
}

// The grid lines and their times, from boot to the end of the run.
std::string axis(const Layout &layout)
{
    std::string out = "<g id=\"axis\">\n";
    double milliseconds = layout.end / 1000;
    double step = axisStep(milliseconds);
    // The small allowance keeps the mark at the very end of the run when rounding puts it a hair
    // past milliseconds.
    for (double mark = 0; mark <= milliseconds + 1e-9; mark += step) {
        double at = layout.x(mark * 1000);
        out += "<line class=\"grid\"" + attribute("x1", at) + attribute("y1", axisTop) + attribute("x2", at) +
               attribute("y2", layout.legendTop - 6) + "/>\n";
        out += text("note", at + 2, axisTop - 4, millisecondsText(mark));
    }
    return out + "</g>\n";
}

// One slice of a task's row: running, idle, or a wait with its name where
// it fits, else as much of it as fits, cut with "...".
std::string slice(const Layout &layout, const Recording::Slice &slice, double top)
{
    // The least width of 0.6 keeps a very short slice visible, even though it may then reach
    // slightly into the next one.
    double left = layout.x(slice.start), w = std::max(layout.x(slice.end) - left, 0.6);
    std::string tick = ", tick " + std::to_string(slice.jiffies);
    const std::string &name = layout.name(slice.pid);
    if (slice.kind == Recording::SliceKind::Running)
        return rect("running", left, top + 3, w, rowHeight - 6) + ">" + tooltip(name + " runs" + tick) + "</rect>\n";
    if (slice.kind == Recording::SliceKind::Idle)
        return rect("idle", left, top + 3, w, rowHeight - 6) + ">" +
               tooltip(name + " holds the CPU: the machine is idle" + tick) + "</rect>\n";
    // A wait's bar is 10 pixels high against 16 for running and idle, so the two differ in shape
    // as well as in colour.
    std::string out = rect("wait", left, top + 6, w, rowHeight - 12) + ">" +
                      tooltip(name + " waits in " + slice.detail + tick) + "</rect>\n";
    // A bar 70 pixels wide has room for (70 - 6) / 5.2, cut to 12 characters: a name of 20 is
    // shown as its first 9 and "...". The max comes before the cast because converting a negative
    // double to an unsigned type is undefined. With room for fewer than 12, a name that doesn't
    // fit is left out and the tooltip has to do.
    auto fits = static_cast<std::size_t>(std::max((w - 6) / charWidth, 0.0));
    if (fits >= slice.name.size())
        out += text("waitname", left + 3, top + 14, slice.name);
    else if (fits >= 12)
        out += text("waitname", left + 3, top + 14, slice.name.substr(0, fits - 3) + "...");
    return out;
}

std::string tasks(const Layout &layout, const Recording &recording)
{
    std::string out = "<g id=\"tasks\">\n";
    for (const Recording::Track &track : recording.tracks) {
        double top = layout.rowTop(track.pid);
        out += "<g class=\"task\" data-pid=\"" + std::to_string(track.pid) + "\">\n";
        out += text("label", plotLeft - 8, top + 15, layout.name(track.pid));
        out += rect("row", plotLeft, top + 1, plotRight - plotLeft, rowHeight - 2) + "/>\n";
        // The slices of all tasks are in one list, which is searched once per track; a slice whose
        // pid has no track is not drawn.
        for (const Recording::Slice &each : recording.slices)
            if (each.pid == track.pid)
                out += slice(layout, each, top);
        out += "</g>\n";
    }
    return out + "</g>\n";
}

std::string events(const Layout &layout, const Recording &recording)
{
    std::string out = "<g id=\"events\">\n";
    for (const Recording::Event &event : recording.events) {
        const char *kind = eventKindName(event.kind);
        std::string tip = std::string(kind) + " on " + layout.name(event.pid) + ", tick " +
                          std::to_string(event.jiffies) + ": " + event.text;
        // 11 is half of rowHeight, which centres the marker on its task's row.
        out += std::string("<path class=\"") + kind + "\" d=\"" +
               marker(event.kind, layout.x(event.at), layout.rowTop(event.pid) + 11) + "\">" + tooltip(tip) +
               "</path>\n";
    }
    return out + "</g>\n";
}

// A counter's steps as a polyline from 0 (the bottom) to its largest value.
std::string counterLine(const Layout &layout, const Recording::Counter &counter, double bottom, std::uint32_t most)
{
    // A counter that never leaves 0 has most == 0 and is drawn flat on the bottom, without
    // dividing by zero. Otherwise the largest value rises 32 pixels: with most 20, a value of 5
    // lies 8 pixels above the bottom.
    auto y = [&](std::uint32_t value) {
        return most == 0 ? bottom : bottom - static_cast<double>(value) / most * (counterHeight - 12);
    };
    std::string points;
    // front() needs at least one sample, which counters checks before it calls.
    double lastY = y(counter.samples.front().value);
    for (const Recording::Sample &sample : counter.samples) {
        // Each sample adds two points at its time, first at the old height and then at the new
        // one, which makes a vertical step instead of a slope.
        double at = layout.x(sample.at);
        points += fixed3(at) + "," + fixed3(lastY) + " ";
        lastY = y(sample.value);
        points += fixed3(at) + "," + fixed3(lastY) + " ";
    }
    // The last value holds until the end of the run.
    points += fixed3(plotRight) + "," + fixed3(lastY);
    return "<polyline class=\"counter\" points=\"" + points + "\">" + tooltip(counter.name) + "</polyline>\n";
}

std::string counters(const Layout &layout, const Recording &recording)
{
    std::string out = "<g id=\"counters\">\n";
    for (std::size_t i = 0; i < recording.counters.size(); i++) {
        const Recording::Counter &counter = recording.counters[i];
        double top = layout.countersTop + static_cast<double>(i) * counterHeight, bottom = top + counterHeight - 8;
        // Every counter is scaled to its own largest value, so heights can't be compared between
        // counters; the "0 to" label gives the scale.
        std::uint32_t most = 0;
        for (const Recording::Sample &sample : counter.samples)
            most = std::max(most, sample.value);
        out += "<g class=\"countertrack\" data-name=\"" + xmlText(counter.name) + "\">\n";
        out += text("label", plotLeft - 8, top + 14, counter.name);
        out += text("label note", plotLeft - 8, top + 27, "0 to " + std::to_string(most));
        out += rect("row", plotLeft, top, plotRight - plotLeft, counterHeight - 8) + "/>\n";
        if (!counter.samples.empty())
            out += counterLine(layout, counter, bottom, most);
        out += "</g>\n";
    }
    return out + "</g>\n";
}

// A swatch of every mark with its meaning, in a row, and a note on time.
std::string legend(const Layout &layout)
{
    std::string out = "<g id=\"legend\">\n";
    double lx = plotLeft, ly = layout.legendTop + 8;
    // The lambda moves lx on for the next swatch. A mark is built from lx before the call and so
    // lands at the old position; "running" with 7 letters advances it by 30 + 39.2 pixels.
    auto swatch = [&](const std::string &mark, const std::string &label) {
        out += mark + "\n" + text("note", lx + 16, ly + 9, label);
        lx += 30 + static_cast<double>(label.size()) * 5.6;
    };
    swatch(rect("running", lx, ly, 12, 12) + "/>", "running");
    swatch(rect("wait", lx, ly + 3, 12, 6) + "/>", "waiting (in the call named)");
    swatch(rect("idle", lx, ly, 12, 12) + "/>", "idle: init, osalsim's own task, holds the CPU");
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
    // The tick's length is fixed text here, not read from the recording.
    out += text("note", plotLeft, ly + 32,
                "Virtual time, 4 ms per tick; what happened within one tick is spread evenly across it to show its "
                "order. Hover a mark for its details.");
    return out + "</g>\n";
}

}  // namespace

bool writeTimelineSvg(const Recording &recording, const std::string &title, const std::string &path,
                      std::string &error)
{
    Layout layout(recording);
    // Later parts are painted over earlier ones: the rows' backgrounds cover the grid lines, and
    // the event markers lie on top of the slices.
    std::string out = header(layout, title) + axis(layout) + tasks(layout, recording) + events(layout, recording) +
                      counters(layout, recording) + legend(layout) + "</svg>\n";
    return writeTextFile(path, out, error);
}

}  // namespace osalsim
