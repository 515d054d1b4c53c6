/*
 * Turns a move's travel limits, speed and ramp times into a trapezoid or triangle speed profile,
 * then into a sketch of it as scaled lines, arrows and texts. FormSpeedTimeProfile fills the
 * profile and sets curveReady, and DrawSpeedTimeProfile reads that flag: without it only a
 * placeholder trapezoid with axis labels is drawn. Times are in ms, shown in seconds, and speeds
 * in r/min become pulses per ms. The drawing's shape letter records which layout was chosen.
 */
#include "tools/SpeedTimeProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/NumberFormat.h"

namespace {
// Converts r/min to pulses per ms: 600 r/min gives 600 * 10000 / 60000 = 100 pulses per ms.
constexpr double PulsesPerRevolution = 10000;
// The curve's corners are held between 5% and 95% of the plot width, so a very short ramp or flat
// part still shows.
constexpr double MinShare = 0.05;
constexpr double MaxShare = 0.95;

std::string Format(const char* format, double value) {
    return CFormat(format, value);
}

// Records primitives instead of drawing them; each coordinate is multiplied by scale and truncated
// to int.
class Painter {
public:
    Painter(ProfileDrawing& drawing, double scale) : drawing_(drawing), scale_(scale) {}
    ProfilePoint Scaled(double x, double y) const {
        return {static_cast<int>(x * scale_), static_cast<int>(y * scale_)};
    }
    void Line(const ProfilePen& pen, double x1, double y1, double x2, double y2) {
        drawing_.lines.push_back({pen, Scaled(x1, y1), Scaled(x2, y2)});
    }
    void Arrow(double x1, double y1, double x2, double y2, double x3, double y3) {
        drawing_.arrows.push_back({{Scaled(x1, y1), Scaled(x2, y2), Scaled(x3, y3)}});
    }
    void Text(double x, double y, std::string text) { drawing_.texts.push_back({Scaled(x, y), std::move(text)}); }

private:
    ProfileDrawing& drawing_;
    double scale_;
};
} // namespace

// Returns the first text that matches exactly, or null. The pointer points into texts and holds
// only while that vector is unchanged.
const ProfileText* ProfileDrawing::FindText(const std::string& text) const {
    for (const auto& t : texts)
        if (t.text == text)
            return &t;
    return nullptr;
}

// Example: limits 20000 apart, 600 r/min and 100 ms ramps give pulseSpeed 100, accelRate 1, ramps
// 10000 and constantTime 100 ms.
bool FormSpeedTimeProfile(SpeedTimeProfile& p, const ProfileInputs& in) {
    const long long distance = std::llabs(static_cast<long long>(in.positiveLimit) - in.negativeLimit);
    p.distance = static_cast<int>(std::min<long long>(distance, std::numeric_limits<int>::max()));
    // On rejection, p keeps the distance just set and whatever curveReady it had before.
    if (in.accelTime <= 1 || p.distance == 0 || in.decelTime <= 1 || in.speed <= 1)
        return false;
    p.pulseSpeed = static_cast<float>(in.speed * PulsesPerRevolution / 60000.0);
    p.accelRate = p.pulseSpeed / in.accelTime;
    p.decelRate = p.pulseSpeed / in.decelTime;
    // Equals 0.5 * pulseSpeed * (accelTime + decelTime), the pulses covered by the two ramps.
    const double ramps =
        0.5 * p.accelRate * in.accelTime * in.accelTime + 0.5 * p.decelRate * in.decelTime * in.decelTime;
    p.constantTime = static_cast<float>((p.distance - ramps) / p.pulseSpeed);
    // The ramps need more than the distance, so the speed is never reached and the profile becomes
    // a triangle. With tq = accelRate * tp / decelRate, the distance is 0.5 * accelRate * tp² * (1
    // + accelRate / decelRate), solved here for tp.
    if (p.constantTime < 0) {
        p.peakAccelTime = static_cast<float>(
            std::sqrt(2.0 * p.distance / (p.accelRate + static_cast<double>(p.accelRate) * p.accelRate / p.decelRate)));
        p.peakDecelTime = p.accelRate * p.peakAccelTime / p.decelRate;
        p.peakSpeed = p.peakAccelTime * p.accelRate;
    }
    p.curveReady = true;
    return true;
}

ProfileDrawing DrawSpeedTimeProfile(const SpeedTimeProfile& p, const ProfileInputs& in, const ProfileFrame& f,
                                    double scale) {
    ProfileDrawing drawing;
    Painter paint(drawing, scale);
    const double L = f.left, T = f.top, R = f.right, B = f.bottom;
    const double W = R - L;
    auto x = [&](double share) { return L + W * share; };

    paint.Line(AxisPen, L - 30, B, R + 20, B);
    paint.Line(AxisPen, L, B + 40, L, T);
    paint.Arrow(L - 5, T, L + 5, T, L, T - 15);
    paint.Arrow(R + 20, B - 5, R + 20, B + 5, R + 35, B);

    auto curve = [&](double x1, double x2) {
        paint.Line(CurvePen, L, B, x1, T + 10);
        paint.Line(CurvePen, x1, T + 10, x2, T + 10);
        paint.Line(CurvePen, x2, T + 10, L + W, B);
        paint.Line(CurvePen, L + W, B, L + W + 10, B); // the waiting time
    };
    auto endMarkers = [&] {
        paint.Line(AxisPen, L + W, B, L + W, B + 30);
        paint.Line(AxisPen, L + W + 10, B, L + W + 10, B + 30);
    };

    // Inputs were never accepted: a fixed trapezoid with corners at 5% and 95% and no numbers.
    if (!p.curveReady) {
        drawing.shape = 'X';
        curve(x(MinShare), x(MaxShare));
        paint.Line(AxisPen, x(MinShare), T + 10, x(MinShare), B + 20);
        paint.Line(AxisPen, x(MaxShare), T + 10, x(MaxShare), B + 20);
        endMarkers();
        paint.Text(L + 10, T - 10, "Speed[r/min]");
        paint.Text(R + 5, B - 25, "Time[s]");
        return drawing;
    }

    auto dimensions = [&](double x1, double x2) {
        paint.Line(DimensionPen, L, B + 10, x1, B + 10);
        paint.Line(DimensionPen, x2, B + 10, L + W, B + 10);
        paint.Line(DimensionPen, L + W, B + 25, L + W + 10, B + 25);
    };
    double speedLabel = 0;
    double totalMs = 0;
    if (p.constantTime >= 0) {
        const double Ta = in.accelTime, Tc = p.constantTime, Td = in.decelTime;
        const double total = Ta + Tc + Td;
        // a and b are the shares of the total time at which the accel ramp and the flat part end;
        // a share outside 5% to 95% is clamped by the shape cases below.
        const double a = Ta / total, b = (Ta + Tc) / total;
        double x1 = 0, x2 = 0, accelLabelY = B + 20;
        if (a >= MinShare && b <= MaxShare) {
            drawing.shape = 'A';
            x1 = x(a), x2 = x(b);
        } else if (a < MinShare && b < MaxShare) {
            drawing.shape = 'B';
            x1 = x(MinShare), x2 = x(b);
        } else if (b >= MaxShare && a >= MinShare) {
            drawing.shape = 'C';
            x1 = x(a), x2 = x(MaxShare), accelLabelY = B + 30;
        } else if (Tc / total >= 0.9) {
            drawing.shape = 'D';
            x1 = x(MinShare), x2 = x(MaxShare), accelLabelY = B + 30;
        }
        // Only a shape other than '-' draws the curve and its time labels; the speed and
        // total-time texts below are written either way.
        if (drawing.shape != '-') {
            curve(x1, x2);
            paint.Line(AxisPen, x1, T + 10, x1, B + 20);
            paint.Line(AxisPen, x2, T + 10, x2, B + 20);
            endMarkers();
            paint.Text(L, accelLabelY, Format("%.3f", Ta / 1000));
            paint.Text(x2, B + 20, Format("%.3f", Td / 1000));
            dimensions(x1, x2);
        }
        speedLabel = in.speed;
        totalMs = Tc + Ta + Td;
    } else {
        const double Tp = p.peakAccelTime, Tq = p.peakDecelTime;
        // The peak's place is its share of the whole time, clamped as E below 5% and L above 95%.
        const double share = Tp / (Tp + Tq);
        double x1 = x(share), labelX = x(share);
        drawing.shape = 'N';
        if (share < MinShare) {
            drawing.shape = 'E';
            x1 = x(MinShare), labelX = x(0.5);
        } else if (share > MaxShare) {
            drawing.shape = 'L';
            x1 = x(MaxShare), labelX = x(MaxShare);
        }
        curve(x1, x1);
        paint.Line(AxisPen, x1, T + 10, x1, B + 20);
        endMarkers();
        paint.Text(L, B + 20, Format("%.3f", Tp / 1000));
        paint.Text(labelX, B + 20, Format("%.3f", Tq / 1000));
        dimensions(x1, x1);
        // Converts pulses per ms back to r/min: a peak of 100 gives 600.
        speedLabel = static_cast<double>(p.peakSpeed) * 60000 / PulsesPerRevolution;
        totalMs = Tp + Tq;
    }
    paint.Text(L + 10, T - 10, Format("%.0f Speed[r/min]", speedLabel));
    paint.Text(R + 5, B - 25, Format("%.3f Time[s]", totalMs / 1000));
    // The wait time labels the fixed 10-unit tail that curve draws after the end.
    paint.Text(L + W, B + 35, Format("%.3f", in.waitTime / 1000.0));
    return drawing;
}
