#include "motor/ui/StepResponseChart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <qcustomplot.h>

namespace {

TEST(StepResponseChartAxis, TicksEvery100usAndNumbersEvery500us) {
    StepResponseChart chart;
    chart.resize(540, 600);
    chart.grab(); // lays the axis out
    const QCPAxis* x = chart.Plot()->xAxis;
    ASSERT_EQ(x->tickVector().size(), 51);
    QStringList numbers;
    for (const QString& label : x->tickVectorLabels())
        if (!label.isEmpty())
            numbers << label;
    EXPECT_EQ(numbers,
              QStringList({"0", "500", "1000", "1500", "2000", "2500", "3000", "3500", "4000", "4500", "5000"}));
}

// A label near an edge of the chart (the 90 % point of an early rise sits at the left end of the
// time axis) stays whole inside the axes, for each of the page's two label styles.
TEST(StepResponseChartLabel, StaysWholeInsideTheChart) {
    struct Case {
        double x, y, distance, angle;
        const char* text;
    } cases[] = {
        {0, 90, 60, 120, "X:0.000\xEF\xBC\x8CY:90.000"},
        {50, 90, 60, 120, "X:50.000\xEF\xBC\x8CY:90.000"},
        {0, 90, 30, 25, "X Value:0.000 ,Y Value:90.000"},
        {5000, 190, 30, 25, "X Value:5000.000 ,Y Value:190.000"},
        {2500, 100, 60, 120, "X:2500.000\xEF\xBC\x8CY:100.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StepResponseChart chart;
        chart.resize(540, 600);
        for (double t = 0; t <= 5000; t += 50) // a step that is through within the first 50 us
            chart.AddPoint(t, t < c.x ? 0 : 100);
        chart.AddLabel(c.x, c.y, QString::fromUtf8(c.text), c.distance, c.angle);
        chart.grab();
        const QRectF box = chart.LabelRect();
        ASSERT_FALSE(box.isEmpty());
        // Inside the axis rectangle: a box over the Y axis would hide its tick labels.
        EXPECT_TRUE(QRectF(chart.Plot()->axisRect()->rect()).contains(box))
            << box.left() << "," << box.top() << " " << box.width() << "x" << box.height();
        if (const char* shots = std::getenv("VELMORA_SCREENSHOT_DIR"); shots && c.x == 0 && c.angle == 120)
            chart.grab().save(QString(shots) + "/current-loop-early-rise.png");
    }
}

} // namespace
