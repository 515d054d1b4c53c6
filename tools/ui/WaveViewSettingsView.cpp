// The settings record's window side: what ApplyToView and GatherFromView copy.
#include <QCheckBox>
#include <QComboBox>

#include "ChartCtrl.h"
#include "WaveView.h"

// Writes the record into the view's members, always covering exactly four channels; a nonzero
// ChanVisible entry ticks that channel's checkbox.
void WaveViewSettings::ApplyToView(CWaveView& view) const {
    view.sampCycle_ = SampCycle;
    view.sampStopTime_ = SampStopTime;
    view.sampMaxCount_ = SampMaxCount;
    view.clearOnContinue_ = ClearOnContinue;
    view.continueMode_ = ContinueSampledMode;
    for (std::size_t c = 0; c < 4; ++c) {
        view.chanCheck_[c]->setChecked(ChanVisible[c] != 0);
        view.zoomFactor_[c] = ChanZoomMultiple[c];
        view.channelAxis_[c] = ChanAxis[c];
    }
    view.xMin_ = XMin;
    view.xMax_ = XMax;
    view.yMin_ = YMin;
    view.yMax_ = YMax;
    // Called only after every member above is assigned.
    view.PushMembers();
}

void WaveViewSettings::GatherFromView(const CWaveView& view) {
    // A zero mode leaves SelectedCtrlMode at its earlier value instead of clearing it.
    if (view.selectedMode_)
        SelectedCtrlMode = view.selectedMode_;
    for (std::size_t c = 0; c < 4; ++c) {
        QComboBox* q = view.quantity_[c];
        // No selection (index -1) stores -1; otherwise the item's data is stored, so an item with
        // data 7 yields 7, whatever its index.
        ChanDataSel[c] = q->currentIndex() < 0 ? -1 : q->currentData().toInt();
        CChartSerie* s = view.chart_->Series(static_cast<int>(c));
        // The chart series' visibility wins; the checkbox is used only when that series is null.
        ChanVisible[c] = s ? (s->IsVisible() ? 1 : 0) : (view.chanCheck_[c]->isChecked() ? 1 : 0);
        ChanZoomMultiple[c] = view.zoomFactor_[c];
        ChanAxis[c] = view.channelAxis_[c];
    }
    XMin = view.xMin_;
    XMax = view.xMax_;
    YMin = view.yMin_;
    YMax = view.yMax_;
    // ChanDataSel and SelectedCtrlMode are gathered here but never applied by ApplyToView.
    SampCycle = view.sampCycle_;
    SampStopTime = view.sampStopTime_;
    SampMaxCount = view.sampMaxCount_;
    ClearOnContinue = view.clearOnContinue_;
    ContinueSampledMode = view.continueMode_;
}
