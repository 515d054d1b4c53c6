#pragma once
// The three state diagrams as plain geometry: the CiA 402 popup's large diagram with numbered
// transitions, the state-machine page's small CiA 402 diagram and its EtherCAT state-machine
// (ESM) diagram. Each is built once for a display scale s; the windows then only change box and
// label fills and arrow colours, and a painter draws the objects in the order they were added.
#include <string>
#include <vector>

struct DiagramPoint {
    double x = 0;
    double y = 0;
    bool operator==(const DiagramPoint&) const = default;
};

struct DiagramRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    DiagramPoint TopLeft() const { return {x, y}; }
    DiagramPoint TopMiddle() const { return {x + width / 2, y}; }
    DiagramPoint TopRight() const { return {x + width, y}; }
    DiagramPoint LeftMiddle() const { return {x, y + height / 2}; }
    DiagramPoint RightMiddle() const { return {x + width, y + height / 2}; }
    DiagramPoint BottomLeft() const { return {x, y + height}; }
    DiagramPoint BottomMiddle() const { return {x + width / 2, y + height}; }
    DiagramPoint BottomRight() const { return {x + width, y + height}; }
    double Bottom() const { return y + height; }
    bool operator==(const DiagramRect&) const = default;
};

struct DiagramColour {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const DiagramColour&) const = default;
};

namespace DiagramColours {
constexpr DiagramColour White{255, 255, 255};
constexpr DiagramColour Grey{128, 128, 128};
constexpr DiagramColour Green{0, 128, 0};
constexpr DiagramColour Orange{255, 165, 0};
constexpr DiagramColour GreenYellow{173, 255, 47};
constexpr DiagramColour HotPink{255, 105, 180};
constexpr DiagramColour DeepSkyBlue{0, 191, 255};
constexpr DiagramColour FrameGreen{85, 107, 47};
} // namespace DiagramColours

// The shape kinds of the state boxes, the Start box and the number and arrow labels.
enum class BoxShape { Rounded = 0, Ellipse = 1, Rectangle = 5 };

struct DiagramBox {
    DiagramRect rect;
    std::string text;
    BoxShape shape = BoxShape::Rounded;
    DiagramColour fill;   // state boxes: the centre of a radial gradient to white
    bool gradient = true; // labels are filled plain
    DiagramColour outline;
};

struct DiagramArrow {
    std::vector<DiagramPoint> points; // the arrowhead sits at the last point
    DiagramColour colour = DiagramColours::Grey;
    bool attached = false; // joins two boxes' connection points
};

enum class DiagramObjectKind { Box, Arrow };

struct DiagramObject {
    DiagramObjectKind kind;
    int index; // into boxes or arrows
    bool operator==(const DiagramObject&) const = default;
};

struct DiagramModel {
    std::vector<DiagramBox> boxes;
    std::vector<DiagramArrow> arrows;
    std::vector<DiagramObject> order; // adding order, also the drawing order
    DiagramColour background = DiagramColours::White;
    bool border = false; // a grey 1-pixel border (the popup)
};

// Box indexes of the CiA 402 diagrams: Start, then the eight states in the order of their
// state-word bits (1 Not ready to switch on ... 128 Fault).
constexpr int StartBox = 0;
constexpr int FirstStateBox = 1;
constexpr int CiA402StateCount = 8;
constexpr int TransitionCount = 16;
// The popup's number label of transition i is box FirstLabelBox + i.
constexpr int FirstLabelBox = FirstStateBox + CiA402StateCount;
// The ESM diagram: boxes 0 Init, 1 Pre-Operation, 2 Safe-Operation, 3 Operation, then the nine
// arrow labels; nine arrows.
constexpr int EsmStateCount = 4;
constexpr int EsmArrowCount = 9;

DiagramModel BuildPopupCiA402Diagram(double s);
DiagramModel BuildPageCiA402Diagram(double s);
DiagramModel BuildEsmDiagram(double s);

// The transition the CiA 402 popup highlights (0 at start); it outlives the popup's showings.
// GUI thread only.
extern int SelectedTransition;

// A state box filled with the state colour (radial gradient to white).
void SetBoxFill(DiagramModel& model, int box, DiagramColour colour);
