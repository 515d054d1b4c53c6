/*
 * Declares the oscilloscope dialog, which is also the ScopeEngine whose four overrides
 * (StopRecording, LinkLost, ShowReadout, ShowSamplesLost) form the engine-facing side of the
 * window. The dialog owns the recording state, the plotter and the record timer, and exposes them
 * through the getters below. Only State() and Plotter() return mutable references; the other
 * getters return copies or const data. WaveViewSettings is a friend, so it reads and writes the
 * private capture and layout members directly rather than through these getters. Wave file paths
 * come from a replaceable FileNameProvider.
 */
#pragma once
// The oscilloscope window "Oscilloscope" (dialog 205): the chart with five curves, the
// toolbar, the four channel columns, the sampling settings, the stop condition, the math channel
// and "In parameter"; the recording engine (start, pause, stop, the 30 ms recording poll, the
// continuous restart), the wave files and the settings record. Controls carry their dialog id
// as object name.
#include <QDialog>
#include <QTimer>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "tools/RecordTimer.h"
#include "tools/ScopePlotter.h"
#include "tools/ScopeRecordingState.h"
#include "tools/WaveViewSettings.h"

class CChartCtrl;
class CEditVC;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolBar;
class QToolButton;

// The toolbar command ids run contiguously from 258 to 276. RunCommand, CommandEnabled and
// ActiveToolCommand carry them as plain int, so any int outside this range reaches them unchecked
// by the type.
enum WaveToolCommand {
    CmdLoad = 258,
    CmdSave = 259,
    CmdPrint = 260,
    CmdSelect = 261,
    CmdStart = 262,
    CmdPause = 263,
    CmdStop = 264,
    CmdUndo = 265,
    CmdRedo = 266,
    CmdPan = 267,
    CmdPanH = 268,
    CmdPanV = 269,
    CmdZoom = 270,
    CmdZoomH = 271,
    CmdZoomV = 272,
    CmdAll = 273,
    CmdAllX = 274,
    CmdAllY = 275,
    CmdErase = 276,
};

class CWaveView : public QDialog, public ScopeEngine {
    Q_OBJECT
    friend struct WaveViewSettings;

public:
    static constexpr int DialogId = 205;
    // The wide last status pane: cursor read-outs, load and parameter-write results.
    static constexpr int MessagePane = 3;
    explicit CWaveView(QWidget* parent = nullptr);
    ~CWaveView() override;

    // The toolbar's commands (also F3, F4, F5).
    void RunCommand(int command);
    bool CommandEnabled(int command) const;
    void UpdateToolbar();

    // StopRecording is the ScopeEngine hook, while StartCommand, StartRecording, PauseRecording
    // and StopCommand belong only to this class and are not part of the engine interface.
    void StartCommand();
    void StartRecording();
    void PauseRecording();
    void StopCommand();
    void StopRecording() override;
    void LinkLost() override;
    void ShowReadout(int channel, const std::string& text) override;
    void ShowSamplesLost(const SamplesLostReadout& readout) override;

    void ApplyPreset(char letter);
    void Fit(int command);
    void Erase();
    void ValidateTime();
    void ValidatePeriod();
    void ValidateYRange();
    void InParameter();
    bool SaveWaveFile();
    bool LoadWaveFile();
    // Who chooses the wave file: (save?, initial name) -> path, empty when cancelled.
    using FileNameProvider = std::function<QString(bool save, const QString& initial)>;
    // The provider is moved into fileNames_ and replaces any earlier one.
    void SetFileNameProvider(FileNameProvider provider) { fileNames_ = std::move(provider); }

    CChartCtrl* Chart() const { return chart_; }
    ScopeRecordingState& State() { return state_; }
    // Dereferences plotter_ without a check, so it may only be called while plotter_ holds an
    // object.
    ScopePlotter& Plotter() { return *plotter_; }
    QStatusBar* StatusBar() const { return statusBar_; }
    QString StatusText(int pane) const;
    int CaptureLength() const { return captureLength_; }
    double SampStopTime() const { return sampStopTime_; }
    double SampCycle() const { return sampCycle_; }
    int WaveCount() const { return waveCount_; }
    int RecordServoPeriod() const { return recordServoPeriod_; }
    const QString& WaveFileName() const { return waveFileName_; }
    int ActiveToolCommand() const { return activeTool_; }
    // Both forward straight to recordTimer_, letting callers test the poll without reaching the
    // private timer.
    bool RecordTimerRunning() const { return recordTimer_.Running(); }
    bool RecordTimerRealTime() const { return recordTimer_.RealTime(); }
    bool RestartTimerActive() const { return restartTimer_.isActive(); }
    bool LoadingWaveFile() const { return loading_; }
    // The pause between continuous captures (window timer 1), in ms: [Timing] ScopeRestartMs.
    static int RestartIntervalMs();
    // The continuous restart's bounded waits, in ms (setting [Timing] ScopeRestartWaitMs).
    static int RestartWaitMs();

protected:
    // Overriding reject as well as closeEvent catches both the window's close button and the
    // Escape key, which QDialog routes to reject().
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    void BuildControls();
    void InitDialog();
    void TakeControlValues();
    bool TakeStopValue();
    void SetDecimation();
    void SetCaptureLength();
    void FitToScreen();
    void PushMembers();
    void SetEditingEnabled(bool enabled);
    void SetChannelColour(int curve, const QColor& colour);
    void OnChannelChecked(int channel);
    void OnZoomChanged(int channel);
    void OnAxisChanged();
    void OnChartMouseButton(long long x, long long y);
    void OnChartEscape(unsigned long long mode);
    void OnChartMouseMove();
    void OnRestartTimer();
    void StopRecordingOnGui(bool single);
    void PrintCommand();
    void SetPointerCommand(int command, int mode);
    void TakeChannelAxes();
    int ComboRow(int channel) const;
    void RecordTimerProc();
    void StopRecordTimer();
    int StartRecordTimer();
    void CloseLink(const char* text);
    void LinkLostElsewhere();
    void Shutdown();

    CChartCtrl* chart_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    std::map<int, QAction*> actions_;
    QStatusBar* statusBar_ = nullptr;
    QWidget* controlsScroll_ = nullptr;
    std::array<QLabel*, 4> panes_{};
    // Sized for the five curves, while the per-column arrays such as quantity_, zoom_ and axis_
    // hold four entries.
    std::array<QCheckBox*, 5> chanCheck_{};
    std::array<QComboBox*, 4> quantity_{};
    std::array<QToolButton*, 5> colourButton_{};
    std::array<QComboBox*, 4> zoom_{};
    std::array<QComboBox*, 4> axis_{};
    std::array<QLabel*, 4> sampValue_{};
    std::array<QLabel*, 4> relValue_{};
    CEditVC* yRange_ = nullptr;
    CEditVC* sampTime_ = nullptr;
    CEditVC* sampPeriod_ = nullptr;
    CEditVC* servoPeriod_ = nullptr;
    // One button per preset; ApplyPreset takes the preset as a single letter, and selectedMode_
    // holds a char of the same kind.
    std::array<QPushButton*, 5> modeButton_{};
    QRadioButton* single_ = nullptr;
    QRadioButton* continuous_ = nullptr;
    QCheckBox* bootCondition_ = nullptr;
    QLineEdit* stopValue_ = nullptr;
    QString stopValueText_ = "-1"; // the text of the value taken last
    bool askingStopValue_ = false;
    std::array<QRadioButton*, 4> conditionChannel_{};
    std::array<QRadioButton*, 3> conditionKind_{};
    QCheckBox* vernier_ = nullptr;
    QRadioButton* mathMinus_ = nullptr;
    QRadioButton* mathPlus_ = nullptr;
    QComboBox* paramAxis_ = nullptr;
    QLineEdit* paramNo_ = nullptr;
    QLineEdit* paramValue_ = nullptr;
    QPushButton* inParameter_ = nullptr;

    ScopeRecordingState state_;
    std::unique_ptr<ScopePlotter> plotter_;
    RecordTimer recordTimer_;
    QTimer restartTimer_; // window timer 1
    QTimer idleTimer_;    // toolbar states
    // stopLock_ is recursive, so a thread already inside a stop path can lock it again without
    // deadlocking. startLock_ is a plain mutex, so one thread must not take it twice.
    std::mutex startLock_;
    std::recursive_mutex stopLock_;
    // These flags are atomic, so they can be read and set without holding startLock_ or stopLock_.
    std::atomic<bool> wavePollEnabled_{false};
    std::atomic<bool> shuttingDown_{false};
    std::atomic<bool> linkLostShown_{false}; // the window's lost-link text was shown
    bool loading_ = false;
    bool fitted_ = false;
    FileNameProvider fileNames_;

    char selectedMode_ = 0;
    // Each channel starts on axis 1 with a zoom factor of 1.
    std::array<int, 4> channelAxis_{1, 1, 1, 1};
    std::array<double, 4> zoomFactor_{1, 1, 1, 1};
    std::array<QColor, 5> colours_;
    // Starting chart limits: x runs from 0 to 250 and y from -100 to 100.
    double xMin_ = 0, xMax_ = 250, yMin_ = -100, yMax_ = 100;
    double sampStopTime_ = 0;
    double sampCycle_ = 5;
    // Starts at 0x7FFFFFFF, the largest 32-bit int, so any sample count fits below it until a
    // smaller limit is set.
    int sampMaxCount_ = 0x7FFFFFFF;
    // Starts at 1, while continueMode_ starts at 0.
    int clearOnContinue_ = 1;
    int continueMode_ = 0;
    int captureLength_ = 0;
    // The default wave count of 10000 and record servo period of 1000 apply until the settings
    // record or the controls replace them.
    int waveCount_ = 10000;
    int recordServoPeriod_ = 1000;
    int activeTool_ = 0;
    // The name offered as the initial name when a wave file is saved or loaded, unless it has been
    // changed.
    QString waveFileName_ = "wave-01.txt";
    int lastVernierX_ = -1, lastVernierY_ = -1;
};
