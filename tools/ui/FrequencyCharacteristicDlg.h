#pragma once
// Dialog 1292 "Frequency characteristics": runs the frequency-characteristic test, shows gain
// and phase over frequency on two charts with cursors and markers, and reads and writes the
// notch-filter parameters and the excitation amplitude.
#include <QDialog>
#include <QPointF>
#include <QVector>
#include <optional>

class InPlaceEdit;
class LineChart;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class QToolBar;

class CFrequencyCharacteristicDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 1292;
    static constexpr int IDC_GAIN_CHART = 1293;
    static constexpr int IDC_PHASE_CHART = 1294;
    static constexpr int IDC_NOTCH_LIST = 1295;
    static constexpr int IDC_READ = 1296;
    static constexpr int IDC_WRITE = 1297;
    static constexpr int IDC_AMPLITUDE = 1298;
    static constexpr int IDC_INTERACTIVE = 1299;
    static constexpr int IDC_HELP_TEXT = 1300;
    static constexpr int IDC_CELL_EDITOR = 1134;
    static constexpr int IDC_RUN_TEST = 1233;
    static constexpr int IDC_TEST_END = 1192;
    static constexpr int IDC_SAFETY_TEXT = 1195;
    static constexpr int ID_SET_MARKER_1 = 33067;
    static constexpr int ID_SET_MARKER_2 = 33069;
    static constexpr int ID_HIDE_MARKERS = 33071;

    explicit CFrequencyCharacteristicDlg(QWidget* parent = nullptr);
    ~CFrequencyCharacteristicDlg() override;

    void RunTest();
    void ShowCurve(LineChart* chart, const QVector<double>& values, const QVector<double>& frequencies, double step);
    void SetChartInteraction(int mode, LineChart* chart);
    void DrawDecadeLabels(LineChart* chart);
    virtual void ApplyChartColours();
    bool ReadNotchParameters();
    void WriteNotchParameters();

    // Pointer tracking as the charts report it (pixel in the chart's coordinates).
    void TrackPointer(LineChart* chart, const QPoint& pixel);
    void ChartPressed(LineChart* chart, const QPoint& pixel, Qt::MouseButton button);
    void SetInteractiveMode(bool on);
    void OnSetMarker1();
    void OnSetMarker2();
    void OnHideMarkers();

    // The in-place editor of the value column, over the row clicked last (InPlaceEdit's rules: a
    // click elsewhere, Tab or Enter take the value into that row's cell, Escape cancels it).
    void OnListClicked(int row, int column);
    void OpenCellEditor();
    // Ends an open edit with its value.
    void CommitCellEditor();
    void OnAmplitudeFocusIn();
    void OnAmplitudeFocusOut();

    LineChart* GainChart() const { return gain_; }
    LineChart* PhaseChart() const { return phase_; }
    QTableWidget* NotchList() const { return list_; }
    QLineEdit* CellEditor() const { return editor_; }
    QLineEdit* AmplitudeEdit() const { return amplitude_; }
    QPushButton* RunButton() const { return run_; }
    QCheckBox* InteractiveBox() const { return interactive_; }
    QLabel* SafetyText() const { return safety_; }
    QLabel* HelpText() const { return help_; }
    QToolBar* ToolBar() const { return toolbar_; }
    QMenu* ChartMenu() const { return menu_; }
    bool MenuOpen() const { return menuOpen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Marker {
        std::optional<QPointF> gain;
        std::optional<QPointF> phase;
        bool shown = false;
    };
    void BuildControls();
    void UpdateCursorLines();
    void SetMarker(Marker& marker);
    // Checks the editor's text for the row and puts it, or the old text, into the row's cell.
    void CommitCell(int row, const QString& old);
    bool LinkLost();

    LineChart* gain_ = nullptr;
    LineChart* phase_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QTableWidget* list_ = nullptr;
    QLineEdit* editor_ = nullptr;
    InPlaceEdit* editing_ = nullptr;
    QLineEdit* amplitude_ = nullptr;
    QCheckBox* interactive_ = nullptr;
    QPushButton* run_ = nullptr;
    QPushButton* testEnd_ = nullptr;
    QPushButton* read_ = nullptr;
    QPushButton* write_ = nullptr;
    QLabel* safety_ = nullptr;
    QLabel* help_ = nullptr;
    QMenu* menu_ = nullptr;

    int interactiveMode_ = 0;
    std::optional<QPointF> gainCursor_;
    std::optional<QPointF> phaseCursor_;
    Marker marker1_;
    Marker marker2_;
    bool menuOpen_ = false;
    bool running_ = false;
    bool closeAfterRun_ = false;
    int clickedRow_ = -1;
    int clickedColumn_ = -1;
    QString oldAmplitudeText_;
};
