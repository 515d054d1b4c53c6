#pragma once
// Draws a state-diagram model with QPainter, object by object in adding order: boxes with a
// shadow, a radial gradient from the box colour to white and a rounded, elliptic or plain
// outline, their texts in black; arrows as polylines with a filled head. A dotted frame may be
// drawn over everything. A left click is reported, as the diagram control reports it.
#include <QWidget>
#include <optional>

#include "diagnostics/StateDiagrams.h"

class StateDiagramView : public QWidget {
    Q_OBJECT
public:
    explicit StateDiagramView(QWidget* parent = nullptr);

    void SetModel(DiagramModel model);
    const DiagramModel& Model() const { return model_; }
    DiagramModel& Model() { return model_; }
    // The dotted frame, in the view's coordinates (truncated to whole pixels); nullopt: none.
    void SetFrame(std::optional<QRect> frame);
    std::optional<QRect> Frame() const { return frame_; }
    // Objects drawn by the last paint (tests).
    int PaintedObjects() const { return painted_; }

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    DiagramModel model_;
    std::optional<QRect> frame_;
    int painted_ = 0;
};
