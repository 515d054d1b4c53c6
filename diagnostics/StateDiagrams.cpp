/*
 * Builds the three diagram models from layout tables in unscaled units, multiplied by the display
 * scale s. Every box and arrow goes through AddBox or AddArrow, which append it and record its
 * kind and index. The indexes the windows use therefore come from the adding order: the state
 * boxes first, then per transition an arrow and, in the popup and ESM diagrams, its label.
 * SetBoxFill later recolours a box by that index.
 */
#include "StateDiagrams.h"

#include <array>

int SelectedTransition = 0;

namespace {
using namespace DiagramColours;

struct BoxLayout {
    const char* text;
    BoxShape shape;
    double x, y, w, h;
};

// Scales all four rectangle values; e.g. the popup Start box at s = 1.5 becomes x 390, y 7.5, 60
// by 60. The colour serves as both fill and outline.
DiagramBox StateBox(const BoxLayout& layout, double s, DiagramColour colour) {
    DiagramBox box;
    box.rect = {layout.x * s, layout.y * s, layout.w * s, layout.h * s};
    box.text = layout.text;
    box.shape = layout.shape;
    box.fill = colour;
    box.outline = colour;
    box.gradient = true;
    return box;
}

// The rectangle is taken as given, so callers pass it already scaled.
DiagramBox Label(const std::string& text, DiagramRect rect) {
    DiagramBox box;
    box.rect = rect;
    box.text = text;
    box.shape = BoxShape::Rectangle;
    box.fill = White;
    box.outline = White;
    box.gradient = false;
    return box;
}

// The returned index is the box's position in boxes, and order gains a matching entry so drawing
// follows adding.
int AddBox(DiagramModel& model, DiagramBox box) {
    model.boxes.push_back(std::move(box));
    const int index = static_cast<int>(model.boxes.size()) - 1;
    model.order.push_back({DiagramObjectKind::Box, index});
    return index;
}

int AddArrow(DiagramModel& model, DiagramArrow arrow) {
    model.arrows.push_back(std::move(arrow));
    const int index = static_cast<int>(model.arrows.size()) - 1;
    model.order.push_back({DiagramObjectKind::Arrow, index});
    return index;
}

DiagramPoint Plus(DiagramPoint p, double dx, double dy) {
    return {p.x + dx, p.y + dy};
}

// In box index order: Start, then the eight states, as StartBox and FirstStateBox expect.
constexpr std::array<BoxLayout, 9> PopupBoxes{{
    {"Start", BoxShape::Ellipse, 260, 5, 40, 40},
    {"Not ready to\nswitch on", BoxShape::Rounded, 240, 90, 80, 40},
    {"Switch on\ndisabled", BoxShape::Rounded, 240, 170, 80, 40},
    {"Ready to\nswitch on", BoxShape::Rounded, 240, 270, 80, 40},
    {"Switch on", BoxShape::Rounded, 240, 370, 80, 40},
    {"Operation\n enabled", BoxShape::Rounded, 240, 470, 80, 40},
    {"Quick stop\nactive", BoxShape::Rounded, 30, 420, 80, 40},
    {"Fault reaction\nactive", BoxShape::Rounded, 460, 420, 80, 40},
    {"Fault", BoxShape::Rounded, 460, 170, 80, 40},
}};

// points is the unscaled polyline of one transition; lx, ly, lw and lh are its number label's
// unscaled rectangle.
struct TransitionSpec {
    bool attached;
    std::vector<DiagramPoint> points;
    double lx, ly, lw, lh;
};

// Built on the first call and shared afterwards. Entry i is transition i, e.g. entry 0 runs from
// Start's bottom at y 45 to Not ready to switch on's top at y 90.
const std::array<TransitionSpec, 16>& PopupTransitions() {
    static const std::array<TransitionSpec, 16> transitions{{
        {true, {{280, 45}, {280, 90}}, 282, 61, 15, 15},
        {true, {{280, 130}, {280, 170}}, 282, 140, 15, 15},
        {false, {{255, 210}, {255, 270}}, 235, 222, 15, 15},
        {false, {{255, 310}, {255, 370}}, 235, 322, 15, 15},
        {false, {{255, 410}, {255, 470}}, 235, 422, 15, 15},
        {false, {{305, 470}, {305, 410}}, 307, 422, 15, 15},
        {false, {{305, 370}, {305, 310}}, 307, 322, 15, 15},
        {false, {{305, 270}, {305, 210}}, 307, 222, 15, 15},
        {false, {{320, 480}, {350, 480}, {350, 300}, {320, 300}}, 352, 410, 15, 15},
        {false, {{320, 500}, {385, 500}, {385, 200}, {320, 200}}, 390, 410, 15, 15},
        {false, {{240, 390}, {190, 390}, {190, 200}, {240, 200}}, 168, 340, 18, 15},
        {false, {{240, 500}, {55, 500}, {55, 460}}, 175, 480, 18, 15},
        {false, {{70, 420}, {70, 180}, {240, 180}}, 49, 340, 18, 15},
        {false, {{450, 475}, {500, 475}, {500, 460}}, 460, 478, 18, 15},
        {true, {{500, 420}, {500, 210}}, 503, 350, 18, 15},
        {false, {{460, 175}, {320, 175}}, 380, 155, 18, 15},
    }};
    return transitions;
}

constexpr std::array<BoxLayout, 9> PageBoxes{{
    {"Start", BoxShape::Ellipse, 105, 2, 42, 30},
    {"  Not ready\nto switch on", BoxShape::Rounded, 90, 50, 72, 30},
    {"Switch on\ndisabled", BoxShape::Rounded, 90, 100, 72, 30},
    {"Ready to\n switch on", BoxShape::Rounded, 90, 150, 72, 30},
    {"Switch on", BoxShape::Rounded, 90, 200, 72, 30},
    {"Operation\n enabled", BoxShape::Rounded, 90, 250, 72, 30},
    {"Quick stop\nactive", BoxShape::Rounded, 5, 225, 72, 30},
    {"Fault reaction\n active", BoxShape::Rounded, 190, 225, 80, 30},
    {"Fault", BoxShape::Rounded, 190, 100, 80, 30},
}};

// Only box 0, Start, is orange; the states stay grey until SetBoxFill colours them.
void AddStateBoxes(DiagramModel& model, const std::array<BoxLayout, 9>& layouts, double s) {
    for (std::size_t i = 0; i < layouts.size(); ++i)
        AddBox(model, StateBox(layouts[i], s, i == StartBox ? Orange : Grey));
}
} // namespace

// Arrow and label alternate per transition, so arrow i is arrows[i] and its label is box 9 + i,
// e.g. transition 15's label is box 24.
DiagramModel BuildPopupCiA402Diagram(double s) {
    DiagramModel model;
    model.border = true;
    AddStateBoxes(model, PopupBoxes, s);
    const auto& transitions = PopupTransitions();
    for (int i = 0; i < TransitionCount; ++i) {
        const TransitionSpec& t = transitions[static_cast<std::size_t>(i)];
        DiagramArrow arrow;
        arrow.attached = t.attached;
        // At s = 2 transition 0 runs from (560, 90) to (560, 180).
        for (DiagramPoint p : t.points)
            arrow.points.push_back({p.x * s, p.y * s});
        AddArrow(model, arrow);
        AddBox(model, Label(std::to_string(i), {t.lx * s, t.ly * s, t.lw * s, t.lh * s}));
    }
    return model;
}

// Arrow points are the scaled boxes' connection points plus offsets that stay as they are.
DiagramModel BuildPageCiA402Diagram(double s) {
    DiagramModel model;
    AddStateBoxes(model, PageBoxes, s);
    // Reads the rectangles after AddStateBoxes has scaled them. E.g. at s = 1 transition 2 runs
    // from (100, 130), 10 right of Switch on disabled's bottom-left, to (100, 150) on Ready to
    // switch on.
    auto r = [&](int box) { return model.boxes[static_cast<std::size_t>(box)].rect; };
    const DiagramRect start = r(0), nr = r(1), sd = r(2), rs = r(3), so = r(4), oe = r(5), qs = r(6), fr = r(7),
                      f = r(8);
    // Entry i is transition i in the popup's numbering; the page adds no number labels, so the
    // model keeps only the nine boxes.
    const std::array<std::vector<DiagramPoint>, 16> points{{
        {start.BottomMiddle(), nr.TopMiddle()},
        {nr.BottomMiddle(), sd.TopMiddle()},
        {Plus(sd.BottomLeft(), 10, 0), Plus(rs.TopLeft(), 10, 0)},
        {Plus(rs.BottomLeft(), 10, 0), Plus(so.TopLeft(), 10, 0)},
        {Plus(so.BottomLeft(), 10, 0), Plus(oe.TopLeft(), 10, 0)},
        {Plus(oe.TopRight(), -10, 0), Plus(so.BottomRight(), -10, 0)},
        {Plus(so.TopRight(), -10, 0), Plus(rs.BottomRight(), -10, 0)},
        {Plus(rs.TopRight(), -10, 0), Plus(sd.BottomRight(), -10, 0)},
        {Plus(oe.TopRight(), 0, 5), Plus(oe.TopRight(), 15, 5), Plus(rs.BottomRight(), 15, -5),
         Plus(rs.BottomRight(), 0, -5)},
        {Plus(oe.BottomRight(), 0, -5), Plus(oe.BottomRight(), 20, -5), Plus(sd.BottomRight(), 20, -5),
         Plus(sd.BottomRight(), 0, -5)},
        {so.LeftMiddle(), Plus(so.LeftMiddle(), -15, 0), Plus(sd.BottomLeft(), -15, -5), Plus(sd.BottomLeft(), 0, -5)},
        {Plus(oe.BottomLeft(), 0, -5),
         {qs.BottomMiddle().x - 10, oe.BottomLeft().y - 5},
         Plus(qs.BottomMiddle(), -10, 0)},
        {qs.TopMiddle(), {qs.TopMiddle().x, sd.TopLeft().y + 5}, Plus(sd.TopLeft(), 0, 5)},
        {Plus(fr.BottomMiddle(), -35, 15), Plus(fr.BottomMiddle(), 0, 15), fr.BottomMiddle()},
        {fr.TopMiddle(), f.BottomMiddle()},
        {Plus(f.TopLeft(), 0, 5), Plus(sd.TopRight(), 0, 5)},
    }};
    for (int i = 0; i < TransitionCount; ++i) {
        DiagramArrow arrow;
        arrow.points = points[static_cast<std::size_t>(i)];
        // The same three transitions as in the popup table join connection points directly.
        arrow.attached = i == 0 || i == 1 || i == 14;
        AddArrow(model, arrow);
    }
    return model;
}

DiagramModel BuildEsmDiagram(double s) {
    DiagramModel model;
    // No Start box here, so Init is box 0 and the four states are boxes 0 to 3.
    const std::array<BoxLayout, 4> boxes{{
        {"Init", BoxShape::Rounded, 10, 3, 240, 22},
        {"Pre-Operation", BoxShape::Rounded, 35, 70, 90, 22},
        {"Safe-Operation", BoxShape::Rounded, 80, 135, 90, 22},
        {" Operation", BoxShape::Rounded, 10, 205, 165, 22},
    }};
    for (const BoxLayout& layout : boxes)
        AddBox(model, StateBox(layout, s, Grey));
    // At s = 2 the scaled top would be 6; instead Init spans 3 to 47, and the arrows below use
    // this rect.
    model.boxes[0].rect.y = 3; // Init's top stays at 3 at every scale
    const DiagramRect init = model.boxes[0].rect, pre = model.boxes[1].rect, safe = model.boxes[2].rect,
                      op = model.boxes[3].rect;
    // x, fromY and toY are already scaled; labelY, labelW and labelH are scaled when the label is
    // made.
    struct ArrowSpec {
        const char* label;
        double x;
        double fromY, toY;
        DiagramColour colour;
        double labelY, labelW, labelH;
    };
    // HotPink arrows run downward from one box's bottom to the next box's top, and DeepSkyBlue
    // ones run upward. Only OI takes its x from a box.
    const std::array<ArrowSpec, 9> arrows{{
        {"OI", op.x + 10, op.y, init.Bottom(), DeepSkyBlue, 105, 18, 15},
        {"PI", 50 * s, pre.y, init.Bottom(), DeepSkyBlue, 40, 18, 15},
        {"IP", 90 * s, init.Bottom(), pre.y, HotPink, 40, 18, 15},
        {"OP", 50 * s, op.y, pre.Bottom(), DeepSkyBlue, 105, 20, 15},
        {"PS", 90 * s, pre.Bottom(), safe.y, HotPink, 105, 18, 15},
        {"SP", 120 * s, safe.y, pre.Bottom(), DeepSkyBlue, 105, 18, 15},
        {"SI", 160 * s, safe.y, init.Bottom(), DeepSkyBlue, 40, 18, 15},
        {"SO", 90 * s, safe.Bottom(), op.y, HotPink, 175, 19, 15},
        {"OS", 120 * s, op.y, safe.Bottom(), DeepSkyBlue, 175, 19, 15},
    }};
    for (const ArrowSpec& a : arrows) {
        DiagramArrow arrow;
        arrow.points = {{a.x, a.fromY}, {a.x, a.toY}};
        arrow.colour = a.colour;
        AddArrow(model, arrow);
        // The label sits 1 unit right of its arrow; e.g. at s = 1, PS is at (91, 105), 18 by 15.
        // The labels are boxes 4 to 12.
        AddBox(model, Label(a.label, {a.x + 1, a.labelY * s, a.labelW * s, a.labelH * s}));
    }
    return model;
}

// Indexes outside boxes are ignored; the gradient flag stays as it was.
void SetBoxFill(DiagramModel& model, int box, DiagramColour colour) {
    if (box < 0 || box >= static_cast<int>(model.boxes.size()))
        return;
    DiagramBox& b = model.boxes[static_cast<std::size_t>(box)];
    b.fill = colour;
    b.outline = colour;
}
