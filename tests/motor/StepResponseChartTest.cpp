#include "motor/ui/StepResponseChart.h"

#include <gtest/gtest.h>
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

} // namespace
