// The oscilloscope against the simulated drive on a pseudo-terminal at P907 500 (10 kHz, four
// channels): the longest single recording the defaults allow and a minute of continuous
// sampling. Reports lost samples (index gaps, ring drops, drive FIFO overflow) and misplaced
// points (time or value not the drive's at the sample, the capture's last slot included), the poll
// periods, ring and FIFO high-water marks, GUI timer lateness and CPU; then the time to load a
// 4 x 10000-point wave file. With --freeze-ms, a child process stops the whole program (drive
// included, as a machine that stalls) for that long every --freeze-every seconds (default 3), to
// overflow the drive's memory; the samples the program counted lost are reported beside the
// drive's own count, and the points' error in time. Both take a range ("1000-3000"), drawn at
// random for each stop. With --hog-ms (a range too), a child process at real-time priority
// (--hog-priority, SCHED_FIFO 40: below the drive's, above a user's program) takes every core the
// program may use for that long every --hog-every seconds (default 3-6): the program starves while
// the drive records.
// The simulated drive runs at real-time priority (--drive-priority, SCHED_FIFO 50; 0 leaves it as
// the rest); --program-without-realtime keeps every thread of the program from it. --poll-log
// FILE writes each recording poll beside what the drive did (FILE.single, FILE.continuous).
// --show with --freeze-ms records 4 s through the freezes; --screenshot FILE saves the window then.
// bin/scope_soak [--continuous-seconds N] [--show SECONDS] [--freeze-ms MS[-MS]] [--freeze-every S[-S]]
//                [--hog-ms MS[-MS]] [--hog-every S[-S]] [--hog-priority P] [--drive-priority P]
//                [--program-without-realtime] [--poll-log FILE] [--screenshot FILE]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <linux/capability.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "core/WavePollLog.h"
#include "core/WaveRing.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "platform/qt/QtPlatform.h"
#include "sim/SimDrive.h"
#include "sim/StandardDrive.h"
#include "sim/WaveRecorder.h"
#include "tools/ScopeDrive.h"
#include "tools/WaveFile.h"
#include "tools/ui/ChartCtrl.h"
#include "tools/ui/WaveView.h"

namespace {
using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Percentiles {
    double median, p95, p99, max;
};
Percentiles Of(std::vector<double> v) {
    if (v.empty())
        return {0, 0, 0, 0};
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))]; };
    return {at(0.5), at(0.95), at(0.99), v.back()};
}

// Written answers of the drive: when, and the first sample's index ("Command Position", channel 3).
struct Written {
    Clock::time_point at;
    long long firstIndex;
    int count;
};

struct Soak {
    sim::SimDrive drive;
    std::shared_ptr<sim::WaveRecorder> recorder = std::make_shared<sim::WaveRecorder>(20);
    std::mutex m;
    std::vector<Clock::time_point> polls;
    std::vector<Clock::time_point> asked; // as polls, kept for the poll log
    std::vector<Written> written;
    std::atomic<int> ringHigh{0};
    std::atomic<bool> sampling{true};
    std::thread ringWatch;

    Soak() {
        sim::BuildStandardDrive(drive, 20);
        drive.AddBehaviour(recorder);
        drive.SetRequestObserver([this](const sim::Request& r) {
            if (r.function == 3 && r.Word(3) == 0x0FA0) {
                std::lock_guard lock(m);
                polls.push_back(Clock::now());
                asked.push_back(polls.back());
            }
        });
        drive.SetAnswerObserver([this](const sim::Bytes& a) {
            // 03, length, an 80-byte header, then four values a sample
            if (a.size() < 4 + 80 + 16 + 2 || a[1] != 3)
                return;
            const std::size_t length = static_cast<std::size_t>(a[2] << 8 | a[3]);
            const std::uint8_t* index = a.data() + 4 + 80 + 8;
            const auto first = static_cast<std::int32_t>(static_cast<std::uint32_t>(index[0]) | index[1] << 8 |
                                                         index[2] << 16 | static_cast<std::uint32_t>(index[3]) << 24);
            std::lock_guard lock(m);
            written.push_back({Clock::now(), first, static_cast<int>((length - 80) / 16)});
        });
        ringWatch = std::thread([this] {
            while (sampling) {
                ringHigh = std::max(ringHigh.load(), WaveRingCount());
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    ~Soak() {
        sampling = false;
        ringWatch.join();
    }
};

// Lost and misplaced samples of a capture, every point counted, the last slot's included: gaps
// in the kept "Command Position" points (each step must be the decimation), whether the curves
// break there, and points of any channel whose time or value is not the drive's at the sample
// that index names, told apart by whether they lie in a piece of curve marked as standing only
// about where it belongs.
struct Misses {
    long long captures = 0;
    long long lost = 0;       // samples missing between kept points
    long long places = 0;     // where samples were missing
    long long joined = 0;     // of those, 4 samples or more with no break in the curves
    long long counted = 0;    // samples the program counted lost
    long long gaps = 0;       // where the curves are broken
    long long misplaced = 0;  // points not exactly at their sample's time, or of a wrong value
    long long wrongValue = 0; // points whose value is not the drive's at their sample
    long long inside = 0;     // points in pieces marked as standing only about where they belong
    double worstInsideMs = 0;
    long long offOutside = 0; // points elsewhere more than 1 ms from their time
    double worstOutsideMs = 0;
    long long dashed = 0;      // captures with a dashed piece ...
    long long dashedExact = 0; // ... every point of which stands at its time

    std::string said; // the status bar's loss read-out, when one was given
};

void Add(Misses& all, const Misses& capture) {
    all.captures += capture.captures;
    all.lost += capture.lost;
    all.places += capture.places;
    all.joined += capture.joined;
    all.counted += capture.counted;
    all.gaps += capture.gaps;
    all.misplaced += capture.misplaced;
    all.wrongValue += capture.wrongValue;
    all.inside += capture.inside;
    all.worstInsideMs = std::max(all.worstInsideMs, capture.worstInsideMs);
    all.offOutside += capture.offOutside;
    all.worstOutsideMs = std::max(all.worstOutsideMs, capture.worstOutsideMs);
    all.dashed += capture.dashed;
    all.dashedExact += capture.dashedExact;
    if (!capture.said.empty())
        all.said = capture.said;
}
Misses CountMisses(CWaveView& view, int decimation) {
    std::lock_guard lock(view.Chart()->Lock());
    const CChartSerie& indexCurve = *view.Chart()->Series(2);
    const auto& index = indexCurve.Points();
    const auto& breaks = indexCurve.Breaks();
    Misses m;
    m.captures = 1;
    m.counted = WaveSamplesLost();
    m.gaps = static_cast<long long>(breaks.size());
    const QString said = view.StatusText(CWaveView::MessagePane);
    if (said.contains("samples lost"))
        m.said = said.toStdString();
    if (index.empty())
        return m;
    for (std::size_t i = 1; i < index.size(); ++i) {
        const auto missing = static_cast<long long>(index[i].y - index[i - 1].y) - decimation;
        if (missing == 0)
            continue;
        ++m.places;
        m.lost += std::max(0LL, missing);
        m.joined += missing >= 4 && !std::binary_search(breaks.begin(), breaks.end(), index[i].x);
    }
    const double servoMs = 2.0 * ScopeP907 / 10000.0;
    // Times are judged from the first point not in a dashed piece: a capture that began in a stall
    // may place its first pieces only about.
    std::size_t reference = 0;
    while (reference + 1 < index.size() && indexCurve.InUncertainPiece(index[reference].x))
        ++reference;
    const double originMs = index[reference].x - (index[reference].y - index[0].y) * servoMs;
    for (int c = 0; c < 4; ++c) {
        const auto& points = view.Chart()->Series(c)->Points();
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (i >= index.size()) {
                ++m.misplaced;
                continue;
            }
            const double sample = index[i].y;
            const double t = sample * servoMs / 1000;
            double expected = 0;
            switch (c) {
            case 0:
                expected = static_cast<double>(std::lround(1000 * std::sin(2 * M_PI * 50 * t)));
                break;
            case 1:
                expected = t >= 0.1 - 1e-12 ? 500 : 0;
                break;
            case 2:
                expected = sample;
                break;
            default:
                expected = 150;
            }
            const double off = std::fabs(points[i].x - originMs - (sample - index[0].y) * servoMs);
            const bool valueRight = points[i].y == expected;
            m.misplaced += off >= 1e-6 || !valueRight;
            m.wrongValue += !valueRight;
            if (indexCurve.InUncertainPiece(points[i].x)) {
                ++m.inside;
                m.worstInsideMs = std::max(m.worstInsideMs, off);
            } else {
                m.offOutside += off > 1.0;
                m.worstOutsideMs = std::max(m.worstOutsideMs, off);
            }
        }
        if (points.size() < index.size())
            m.misplaced += static_cast<long long>(index.size() - points.size());
    }
    long long offTime = 0;
    for (std::size_t i = 0; i < index.size(); ++i)
        offTime += std::fabs(index[i].x - originMs - (index[i].y - index[0].y) * servoMs) >= 1e-6;
    m.dashed = m.inside > 0;
    m.dashedExact = m.dashed && offTime == 0;
    return m;
}

// What the drive did over the captures reported.
struct DriveTotals {
    long long produced = 0;
    long long sent = 0;
    long long overflow = 0;
};

void Report(const char* title, Soak& soak, std::vector<double>& late, double wall, double cpu, const Misses& misses,
            const DriveTotals& drive) {
    std::vector<double> periods;
    {
        std::lock_guard lock(soak.m);
        for (std::size_t i = 1; i < soak.polls.size(); ++i)
            periods.push_back(std::chrono::duration<double, std::milli>(soak.polls[i] - soak.polls[i - 1]).count());
        soak.polls.clear();
    }
    const sim::WaveRecorderStats s = soak.recorder->Stats();
    const Percentiles p = Of(periods), l = Of(late);
    double mean = 0;
    for (double d : periods)
        mean += d;
    mean = periods.empty() ? 0 : mean / periods.size();
    std::printf("%s\n", title);
    std::printf("  samples made %lld, sent %lld, drive FIFO overflow %lld; missing between kept points %lld in %lld "
                "places, counted lost by the program %lld\n",
                drive.produced, drive.sent, drive.overflow, misses.lost, misses.places, misses.counted);
    std::printf("  curves broken %lld times%s%s; losses of 4 samples or more joined across: %lld\n", misses.gaps,
                misses.said.empty() ? "" : "; last said: ", misses.said.c_str(), misses.joined);
    std::printf("  points not exactly at their time or value %lld (wrong values %lld); in pieces marked uncertain %lld "
                "(worst %.2f ms off); elsewhere more than 1 ms off %lld (worst %.2f ms)\n",
                misses.misplaced, misses.wrongValue, misses.inside, misses.worstInsideMs, misses.offOutside,
                misses.worstOutsideMs);
    std::printf("  captures with a dashed piece %lld of %lld (every point at its time in %lld)\n", misses.dashed,
                misses.captures, misses.dashedExact);
    std::printf("  polls %zu; period mean %.2f ms, median %.2f, p95 %.2f, p99 %.2f, max %.2f ms; %.0f samples a poll\n",
                periods.size() + 1, mean, p.median, p.p95, p.p99, p.max,
                periods.empty() ? 0.0 : static_cast<double>(drive.sent) / (periods.size() + 1));
    std::printf("  high water: ring %d slots (of 2000), drive FIFO %d samples (of %d)\n", soak.ringHigh.load(),
                s.fifoHighWater, sim::WaveFifoSamples);
    std::printf("  10 ms GUI probe late: median %.1f, p95 %.1f, max %.1f ms; CPU %.1f s in %.1f s wall (%.0f %%)\n",
                l.median, l.p95, l.max, cpu, wall, 100 * cpu / wall);
}
double Ms(Clock::time_point t, Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(t - t0).count();
}

// Every recording poll beside what the drive did: the program's sends, stored answers (the send
// each was paired with, when its first byte was seen, the sample clock's verdict), bytes thrown
// away and results; the drive's answers (when made, the first sample's index, how many) and
// overflows. Then each stored answer is judged: the send it belongs to is the last one before the
// drive made it; its first byte can be seen only after the drive wrote it.
void WritePollLog(const char* path, Soak& soak, Clock::time_point t0) {
    const auto entries = WavePollLogEntries();
    const auto drive = soak.recorder->Log();
    std::vector<Written> written;
    std::vector<Clock::time_point> asked;
    {
        std::lock_guard lock(soak.m);
        written = soak.written;
        asked = soak.asked;
    }
    std::FILE* f = std::fopen(path, "w");
    if (!f)
        return;
    struct Line {
        double t;
        std::string text;
    };
    std::vector<Line> lines;
    char b[512];
    std::vector<Clock::time_point> sends;
    for (const auto& e : entries) {
        switch (e.kind) {
        case WavePollEntry::Sent:
            sends.push_back(e.sentAt);
            std::snprintf(b, sizeof b, "P sent (write began %.3f)  owed %d", Ms(e.sentAt, t0), e.owedSends);
            break;
        case WavePollEntry::Stored:
            std::snprintf(b, sizeof b,
                          "P stored %4d from %8d  paired send %.3f  first byte %.3f (%.3f after send)  backlog %.0f  "
                          "owed %d",
                          e.samples, e.first[2], Ms(e.sentAt, t0), Ms(e.firstByteAt, t0), Ms(e.firstByteAt, e.sentAt),
                          e.backlog, e.owedSends);
            break;
        case WavePollEntry::Discarded:
            std::snprintf(b, sizeof b, "P DISCARDED %d bytes  owed %d", e.value, e.owedSends);
            break;
        case WavePollEntry::Result:
            std::snprintf(b, sizeof b, "P result %d  owed %d", e.value, e.owedSends);
            break;
        case WavePollEntry::Started:
            std::snprintf(b, sizeof b, "P started %s", e.value ? "fresh" : "resumed");
            break;
        case WavePollEntry::Commanded:
            std::snprintf(b, sizeof b, "P commanded %s  write %.3f  echo %.3f", e.value ? "record" : "pause",
                          Ms(e.sentAt, t0), Ms(e.firstByteAt, t0));
            break;
        case WavePollEntry::Placed:
            std::snprintf(b, sizeof b, "P placed %4d from %8d  counted before %lld (%lld to %lld)%s%s%s", e.samples,
                          e.first[2], e.lost, e.least, e.most, e.value & 1 ? " about" : "",
                          e.value & 2 ? " uncertain" : "", e.value & 4 ? " break" : "");
            break;
        }
        lines.push_back({Ms(e.at, t0), b});
    }
    for (const auto& d : drive) {
        std::snprintf(b, sizeof b, "D %s %4d from %8lld  fifo %d",
                      d.kind == sim::WaveRecorderEvent::Answered ? "made    " : "OVERFLOW", d.count, d.firstIndex,
                      d.fifoAfter);
        lines.push_back({Ms(d.at, t0), b});
    }
    for (const auto& w : written) {
        std::snprintf(b, sizeof b, "D written %4d from %8lld", w.count, w.firstIndex);
        lines.push_back({Ms(w.at, t0), b});
    }
    for (const auto& a : asked)
        lines.push_back({Ms(a, t0), "D asked"});
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& c) { return a.t < c.t; });
    for (const auto& l : lines)
        std::fprintf(f, "%10.3f %s\n", l.t, l.text.c_str());

    // Judging each stored answer.
    // Indexes start again at each capture: an answer is the drive's latest one of its index.
    std::multimap<long long, Clock::time_point> madeAt, writtenAt;
    for (const auto& d : drive)
        if (d.kind == sim::WaveRecorderEvent::Answered && d.count > 0)
            madeAt.emplace(d.firstIndex, d.at);
    for (const auto& w : written)
        writtenAt.emplace(w.firstIndex, w.at);
    auto latest = [](const std::multimap<long long, Clock::time_point>& m, long long index, Clock::time_point by) {
        auto [from, to] = m.equal_range(index);
        auto found = m.end();
        for (auto i = from; i != to; ++i)
            if (i->second <= by && (found == m.end() || i->second > found->second))
                found = i;
        return found;
    };
    std::map<int, int> pairing; // sends off (paired minus own) -> answers
    std::vector<double> seenLate;
    long long unmatched = 0;
    for (const auto& e : entries) {
        if (e.kind != WavePollEntry::Stored || e.samples <= 0)
            continue;
        const auto made = latest(madeAt, e.first[2], e.firstByteAt);
        if (made == madeAt.end()) {
            ++unmatched;
            continue;
        }
        // The k-th poll the drive was asked is the k-th sent (no request is lost on a pty).
        const auto own = std::upper_bound(asked.begin(), asked.end(), made->second) - asked.begin() - 1 -
                         static_cast<long>(asked.size()) + static_cast<long>(sends.size());
        const auto paired = std::lower_bound(sends.begin(), sends.end(), e.sentAt) - sends.begin();
        ++pairing[static_cast<int>(paired - own)];
        const auto w = latest(writtenAt, e.first[2], e.firstByteAt);
        if (w != writtenAt.end())
            seenLate.push_back(Ms(e.firstByteAt, w->second));
    }
    std::fprintf(f, "\npairing (paired send minus own send: answers):");
    for (auto [off, n] : pairing)
        std::fprintf(f, " %+d: %d", off, n);
    const Percentiles p = Of(seenLate);
    std::fprintf(f,
                 "\nfirst byte seen after the drive wrote the answer: median %.3f, p95 %.3f, p99 %.3f, max %.3f ms; "
                 "min %.3f\n",
                 p.median, p.p95, p.p99, p.max,
                 seenLate.empty() ? 0.0 : *std::min_element(seenLate.begin(), seenLate.end()));
    std::fprintf(f, "stored answers the drive's log does not hold: %lld\n", unmatched);
    // Gaps: samples between one placed slot and the next against what was counted there and what
    // was said of that count; a loss of 4 or more with no break is joined across.
    long long next = -1, gaps = 0, trueLost = 0, counted = 0, about = 0, joined = 0, beyond = 0, worstExact = 0;
    long long uncertain = 0;
    // Breaks where nothing was lost: how many, how many of them not marked, and how many more than
    // five answers from any loss of their capture.
    struct Slot {
        long long gap;
        bool broken, marked;
    };
    std::vector<Slot> capture;
    long long forNothing = 0, forNothingUnmarked = 0, forNothingAlone = 0;
    auto endCapture = [&] {
        for (std::size_t i = 1; i < capture.size(); ++i) {
            if (!capture[i].broken || capture[i].gap != 0)
                continue;
            ++forNothing;
            forNothingUnmarked += !capture[i].marked;
            bool near = false;
            for (std::size_t k = i > 5 ? i - 5 : 0; k < std::min(capture.size(), i + 6); ++k)
                near = near || capture[k].gap > 0;
            forNothingAlone += !near;
        }
        capture.clear();
    };
    for (const auto& e : entries) {
        if (e.kind != WavePollEntry::Placed || e.samples <= 0)
            continue;
        if (next >= 0 && e.first[2] < next)
            endCapture();
        // A capture's samples are numbered from 0: what its memory dropped before its first answer is
        // a gap too.
        const long long gap = next < 0 || e.first[2] < next ? e.first[2] : e.first[2] - next;
        capture.push_back({gap, (e.value & 4) != 0, (e.value & 2) != 0});
        const bool said = e.value & 1, broken = e.value & 4;
        uncertain += (e.value & 2) != 0;
        if (gap != 0 || e.lost != 0 || broken) {
            ++gaps;
            trueLost += gap;
            counted += e.lost;
            about += said;
            joined += gap >= 4 && !broken;
            const bool within = said ? gap >= e.least - 4 && gap <= e.most + 4 : std::llabs(gap - e.lost) <= 4;
            beyond += !within;
            if (!said)
                worstExact = std::max(worstExact, std::llabs(gap - e.lost));
            std::fprintf(f, "gap before %d: %lld lost, %lld counted (%+lld)%s%s%s%s\n", e.first[2], gap, e.lost,
                         e.lost - gap, said ? ", said about" : "", e.value & 2 ? ", placed uncertain" : "",
                         broken ? "" : ", NOT BROKEN", within ? "" : ", BEYOND WHAT WAS SAID");
            if (said)
                std::fprintf(f, "    said: %lld to %lld\n", e.least, e.most);
        }
        next = e.first[2] + e.samples;
    }
    endCapture();
    std::fprintf(f,
                 "gaps %lld (%lld said about, %lld slots placed uncertain): lost %lld, counted %lld; joined across "
                 "%lld; counted beyond what was said %lld; exact counts off by at most %lld; broken where nothing "
                 "was lost %lld (%lld not marked, %lld more than 5 answers from any loss)\n",
                 gaps, about, uncertain, trueLost, counted, joined, beyond, worstExact, forNothing, forNothingUnmarked,
                 forNothingAlone);
    std::fclose(f);
    std::printf("  poll log: %s (pairing", path);
    for (auto [off, n] : pairing)
        std::printf(" %+d: %d", off, n);
    std::printf("; first byte seen after written: median %.2f, max %.2f ms; gaps %lld (%lld said about, %lld slots "
                "placed uncertain), lost %lld, counted %lld; joined across %lld; beyond what was said %lld; exact "
                "counts off by at most %lld; broken where nothing was lost %lld (%lld not marked, %lld more than 5 "
                "answers from any loss))\n",
                p.median, p.max, gaps, about, uncertain, trueLost, counted, joined, beyond, worstExact, forNothing,
                forNothingUnmarked, forNothingAlone);
}

// "A" or "A-B" as a range.
struct Range {
    int from = 0, to = 0;
    int Draw(std::mt19937& random) const {
        return std::uniform_int_distribution<int>(from, std::max(from, to))(random);
    }
};
Range RangeOf(const char* text) {
    Range r;
    r.from = r.to = std::atoi(text);
    if (const char* dash = std::strchr(text, '-'))
        r.to = std::atoi(dash + 1);
    return r;
}

// A process at real-time priority that takes every core of this process's affinity for `busyMs`
// every `everySeconds`, until its parent goes. Forked before the program makes any thread.
pid_t StartHog(Range busyMs, Range everySeconds, int priority) {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    const pid_t parent = getpid();
    const pid_t hog = fork();
    if (hog != 0)
        return hog;
    std::mt19937 random(static_cast<unsigned>(parent));
    for (;;) {
        sleep(static_cast<unsigned>(everySeconds.Draw(random)));
        if (getppid() != parent)
            _exit(0);
        const auto until = Clock::now() + std::chrono::milliseconds(busyMs.Draw(random));
        std::vector<std::thread> spinners;
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (!CPU_ISSET(c, &cores))
                continue;
            spinners.emplace_back([c, until, priority] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(c, &one);
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                sched_param param{};
                param.sched_priority = priority;
                pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
                while (Clock::now() < until) {
                }
            });
        }
        for (std::thread& t : spinners)
            t.join();
    }
}

// The rest of this process (the program's threads made from here on) loses CAP_SYS_NICE, so
// no thread of the program gets real-time priority; threads made before keep theirs.
bool DropRealTime() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (auto& d : data) {
        const unsigned bit = 1u << (CAP_SYS_NICE % 32);
        if (&d == &data[CAP_SYS_NICE / 32]) {
            d.effective &= ~bit;
            d.permitted &= ~bit;
            d.inheritable &= ~bit;
        }
    }
    return syscall(SYS_capset, &header, data) == 0;
}
} // namespace

int main(int argc, char** argv) {
    int continuousSeconds = 60;
    int showSeconds = 0;
    Range freezeMs{0, 0};
    Range freezeEvery{3, 3};
    Range hogMs{0, 0};
    Range hogEvery{3, 6};
    int hogPriority = 40;
    int drivePriority = 50;
    bool programRealTime = true;
    const char* pollLog = nullptr;
    const char* screenshot = nullptr;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--program-without-realtime") == 0)
            programRealTime = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--drive-priority") == 0)
            drivePriority = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--poll-log") == 0)
            pollLog = argv[i + 1];
        if (std::strcmp(argv[i], "--screenshot") == 0)
            screenshot = argv[i + 1];
        if (std::strcmp(argv[i], "--freeze-ms") == 0)
            freezeMs = RangeOf(argv[i + 1]);
        if (std::strcmp(argv[i], "--freeze-every") == 0)
            freezeEvery = RangeOf(argv[i + 1]);
        if (std::strcmp(argv[i], "--hog-ms") == 0)
            hogMs = RangeOf(argv[i + 1]);
        if (std::strcmp(argv[i], "--hog-every") == 0)
            hogEvery = RangeOf(argv[i + 1]);
        if (std::strcmp(argv[i], "--hog-priority") == 0)
            hogPriority = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--continuous-seconds") == 0)
            continuousSeconds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--show") == 0)
            showSeconds = std::atoi(argv[i + 1]);
    }
    freezeEvery.from = std::max(1, freezeEvery.from);
    const pid_t hog = hogMs.to > 0 ? StartHog(hogMs, hogEvery, hogPriority) : -1;
    if (!showSeconds)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallQtPlatformServices();
    std::atomic<int> linkStops{0};
    SetMessageBoxHandler([&linkStops](const MessageBoxRequest& r) {
        std::fprintf(stderr, "box: %s\n", r.text.c_str());
        if (r.text.find("When recording") == 0 || r.text.find("Communication") == 0)
            ++linkStops;
        return static_cast<int>(IDOK);
    });
    const auto folder = std::filesystem::temp_directory_path() / ("scope-soak-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);

    Soak soak;
    soak.drive.SetRealTimePriority(drivePriority);
    if (!soak.drive.Start())
        return 1;
    if (drivePriority > 0 && !soak.drive.RealTime()) {
        std::fprintf(stderr,
                     "scope_soak: the simulated drive needs real-time priority (SCHED_FIFO %d): run as root "
                     "or with CAP_SYS_NICE, or give --drive-priority 0\n",
                     drivePriority);
        return 1;
    }
    if (!programRealTime && !DropRealTime()) {
        std::fprintf(stderr, "scope_soak: cannot drop CAP_SYS_NICE\n");
        return 1;
    }
    if (pollLog) {
        StartWavePollLog(400000);
        soak.recorder->KeepLog(true);
    }
    const Clock::time_point logStart = Clock::now();
    UseSettingsText("[Ports]\nCOM7=" + soak.drive.DevicePath() + "\n");
    if (OpenDriveLink(7) != 1)
        return 1;
    PortOpen = true;
    DriveOnline = true;
    DeviceFamily = 20;
    AxisCount = 1;
    BuildParameterSectionMap(20);
    FamilySectionCount = 10;

    CWaveView view;
    view.show();
    app.processEvents();
    view.ApplyPreset('D');
    const int rows[4] = {4, 3, 0, 22};
    for (int c = 0; c < 4; ++c)
        view.findChild<QComboBox*>(QString::number(1059 + c))->setCurrentIndex(rows[c]);
    view.findChild<QLineEdit*>("1188")->setText("1");
    view.ValidatePeriod();
    view.findChild<QLineEdit*>("1187")->setText("10000");
    view.ValidateTime();

    std::vector<double> late;
    QElapsedTimer clock;
    clock.start();
    qint64 expected = 10;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        late.push_back(static_cast<double>(std::max<qint64>(0, clock.elapsed() - expected)));
        expected = clock.elapsed() + 10;
    });
    probe.start(10);

    pid_t freezer = -1;
    if (freezeMs.to > 0) {
        const pid_t self = getpid();
        freezer = fork();
        if (freezer == 0) {
            std::mt19937 random(static_cast<unsigned>(self));
            for (;;) {
                sleep(static_cast<unsigned>(freezeEvery.Draw(random)));
                if (kill(self, SIGSTOP) != 0)
                    _exit(0);
                usleep(static_cast<useconds_t>(freezeMs.Draw(random)) * 1000);
                kill(self, SIGCONT);
            }
        }
    }

    if (showSeconds) {
        if (freezeMs.to > 0 || hogMs.to > 0) {
            // A capture of 4 s at 1 ms through the freezes: the gaps as the chart shows them.
            view.findChild<QLineEdit*>("1187")->setText("4000");
            view.ValidateTime();
        } else {
            // A short capture that shows the sine, the step and the stop's fit.
            view.findChild<QLineEdit*>("1188")->setText("0.2");
            view.ValidatePeriod();
            view.findChild<QLineEdit*>("1187")->setText("300");
            view.ValidateTime();
        }
        view.RunCommand(CmdStart);
        QTimer::singleShot(showSeconds * 1000, &app, &QApplication::quit);
        app.exec();
        for (const pid_t child : {freezer, hog})
            if (child > 0) {
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
            }
        if (screenshot && !view.grab().save(screenshot))
            std::fprintf(stderr, "scope_soak: cannot write %s\n", screenshot);
        view.RunCommand(CmdStop);
        return 0;
    }

    // The longest single recording: 10000 ms at 1 ms, N 10000, 100,000 samples a channel.
    double cpu0 = CpuSeconds();
    auto t0 = Clock::now();
    view.RunCommand(CmdStart);
    while (view.Chart()->RunState() != ChartIdle)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    app.processEvents();
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const sim::WaveRecorderStats single = soak.recorder->Stats();
    Report("single recording, 10000 ms at period 1 ms (N 10000, 100,000 samples a channel):", soak, late, wall,
           CpuSeconds() - cpu0, CountMisses(view, view.State().WaveDecimation),
           {single.produced, single.sent, single.overflow});
    const int stopsInSingle = linkStops.load();
    const std::size_t startsInSingle = soak.recorder->Commands().size();
    std::printf("  points on curve 3: %zu; drive real-time %s, the program's poll thread real-time %s; recordings "
                "stopped by the link %d\n",
                view.Chart()->Series(2)->GetPointsCount(), soak.drive.RealTime() ? "yes" : "no",
                view.RecordTimerRealTime() ? "yes" : "no", stopsInSingle);
    if (pollLog) {
        WritePollLog((std::string(pollLog) + ".single").c_str(), soak, logStart);
        StartWavePollLog(400000);
        soak.recorder->KeepLog(true);
        std::lock_guard lock(soak.m);
        soak.written.clear();
        soak.asked.clear();
    }
    const Clock::time_point continuousLogStart = Clock::now();

    // Continuous sampling.
    late.clear();
    soak.ringHigh = 0;
    view.findChild<QRadioButton*>("1185")->click();
    view.findChild<QLineEdit*>("1187")->setText("2000");
    view.ValidateTime();
    // Each capture starts the drive's counts afresh: they are taken as each capture ends.
    Misses misses;
    DriveTotals drive;
    auto captureEnded = [&] {
        app.processEvents(); // the read-out the last pass gave
        Add(misses, CountMisses(view, view.State().WaveDecimation));
        const sim::WaveRecorderStats s = soak.recorder->Stats();
        drive.produced += s.produced;
        drive.sent += s.sent;
    };
    cpu0 = CpuSeconds();
    t0 = Clock::now();
    view.RunCommand(CmdStart);
    int lastState = ChartLive;
    while (Clock::now() - t0 < std::chrono::seconds(continuousSeconds)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const int state = view.Chart()->RunState();
        if (state == ChartIdle && lastState == ChartLive)
            captureEnded();
        lastState = state;
    }
    const long long completed = misses.captures;
    view.RunCommand(CmdStop);
    if (lastState != ChartIdle)
        captureEnded(); // cut short by the stop
    wall = std::chrono::duration<double>(Clock::now() - t0).count();
    drive.overflow = soak.recorder->Stats().overflow - single.overflow;
    const auto commands = soak.recorder->Commands();
    long long started = 0;
    for (std::size_t i = startsInSingle; i < commands.size(); ++i)
        started += commands[i] == 0x8803;
    char title[200];
    std::snprintf(title, sizeof title,
                  "continuous sampling for %d s (captures of 2000 ms: %lld started, %lld ended%s):", continuousSeconds,
                  started, completed, misses.captures > completed ? ", the last cut by the stop" : "");
    Report(title, soak, late, wall, CpuSeconds() - cpu0, misses, drive);
    std::printf("  recordings stopped by the link: %d\n", linkStops.load() - stopsInSingle);
    if (pollLog)
        WritePollLog((std::string(pollLog) + ".continuous").c_str(), soak, continuousLogStart);
    probe.stop();
    for (const pid_t child : {freezer, hog})
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    kill(getpid(), SIGCONT);

    // Loading a 4 x 10000-point wave file.
    WaveFileData d;
    d.sampPeriod = 1000;
    d.waveCheck = {1, 1, 1, 1};
    d.chanSel = {0, 1, 2, 3};
    d.zoom.xValid = d.zoom.yValid = 1;
    d.zoom.xMax = 1000;
    d.zoom.yMin = -1000;
    d.zoom.yMax = 1000;
    for (std::size_t c = 0; c < 4; ++c)
        for (int i = 0; i < 10000; ++i)
            d.curves[c].push_back({i * 0.1, 1000 * std::sin(i / 100.0 + static_cast<double>(c))});
    const std::string path = (folder / "soak.txt").string();
    WriteWaveFile(path, d);
    view.SetFileNameProvider([&](bool, const QString&) { return QString::fromStdString(path); });
    std::vector<double> loads;
    for (int run = 0; run < 6; ++run) {
        auto l0 = Clock::now();
        view.LoadWaveFile();
        app.processEvents();
        if (run > 0)
            loads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - l0).count());
    }
    const Percentiles lp = Of(loads);
    std::printf("loading a 4 x 10000-point wave file: median %.1f ms, max %.1f ms (5 runs)\n", lp.median, lp.max);
    view.close();
    CloseDriveLink();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
