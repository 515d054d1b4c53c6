#pragma once
// The "Device State" dock page: the connection status line, the tree of the drive's axes under
// its series name, the EtherCAT AL status and I/O lamps, and the right-click switch between
// normal and EtherCAT mode. Clicking an axis makes it the current axis of the whole program.
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <array>

class QGroupBox;
class QLabel;
class QMenu;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

class PAGEDOCK : public QWidget {
    Q_OBJECT
public:
    static constexpr int IDD = 173;
    static constexpr int IDC_GROUP = 1063;
    static constexpr int IDC_STATUS_LINE = 1069;
    static constexpr int IDC_AXIS_TREE = 1075;
    static constexpr int IDC_AL_STATUS = 1144;
    static constexpr int IDC_PICTURE = 1068;
    static constexpr int IDC_ANIMATION = 1120;
    static constexpr int ID_NORMAL_MODE = 33073;
    static constexpr int ID_ETHERCAT_MODE = 33075;
    // Tree images: 1 a normal item, 0 an axis that reports an alarm.
    static constexpr int ImageAlarm = 0;
    static constexpr int ImageNormal = 1;
    // Lamp icons: 358 the word is set, 359 it is clear.
    static constexpr int IconLampOn = 358;
    static constexpr int IconLampOff = 359;

    explicit PAGEDOCK(QWidget* parent = nullptr);
    ~PAGEDOCK() override;

    void BuildAxisTree(int n);
    void ClearAxisTree();
    void SetStatusTextBlinking(int controlId, const QString& text);
    void SetStatusText(int controlId, const QString& text);
    void MarkAxisAlarms();
    void SetAxisCaption();

    // A click on a tree item (nullptr: the click hit no item).
    void OnTreeClick(QTreeWidgetItem* item);
    // A right click; true when the mode menu was opened.
    bool OnTreeRightClick(QTreeWidgetItem* item);
    void OnNormalMode();
    void OnEtherCatMode();
    // The 800 ms timer's work.
    void OnTimer();

    // What the page shows, for the frame and for tests.
    QTreeWidget* AxisTree() const { return tree_; }
    QTreeWidgetItem* AxisTreeItem(int index) const; // 0 the root, n axis n; nullptr when absent
    QLabel* Lamp(int index) const { return lamps_[static_cast<std::size_t>(index)]; } // 0 input, 1 output
    static int ItemImage(const QTreeWidgetItem* item);
    QString StatusText() const;
    bool StatusBlinking() const { return blinking_; }
    QString GroupCaption() const;
    QString AlStatusText() const;
    int InputLampIcon() const { return lampIcons_[0]; }
    int OutputLampIcon() const { return lampIcons_[1]; }
    QMenu* ModeMenu() const { return modeMenu_; }
    // The drive picture and the animation (its first frame: it is never started).
    QLabel* Picture() const { return picture_; }
    QLabel* Animation() const { return animation_; }
    int AnimationFrame() const { return animationFrame_; }

private:
    void OnBlink();
    void SetLamp(int index, int icon);
    void SetItemImage(QTreeWidgetItem* item, int image);
    void WriteModeRegister(std::uint16_t value);
    static QString AxisText(int axis);

    QGroupBox* group_ = nullptr;
    std::array<QLabel*, 6> statics_{};
    QTreeWidget* tree_ = nullptr;
    QLabel* alStatus_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* animation_ = nullptr;
    int animationFrame_ = 0;
    std::array<QLabel*, 2> lamps_{};
    std::array<int, 2> lampIcons_{-1, -1}; // -1: nothing shown yet
    std::array<QPixmap, 2> lampPixmaps_;   // lit, dark
    QIcon alarmIcon_;
    QIcon normalIcon_;
    QMenu* modeMenu_ = nullptr;
    QTimer* timer_ = nullptr;
    QTimer* blinkTimer_ = nullptr;
    bool blinking_ = false;
    bool blinkPhase_ = false;
    // AxisTreeItems: element 0 the root, element n axis n.
    std::array<QTreeWidgetItem*, 7> axisTreeItems_{};
    bool firstAxisSelected_ = false; // DockFirstAxisSelected
};
