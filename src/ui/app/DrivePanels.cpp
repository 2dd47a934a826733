/*
 * Keeps the tool bar's drive boxes and the Drives menu in step with the drive set. The constructor
 * creates the widgets and submenus for every possible drive once; Update then shows, hides and
 * places them according to a fresh layout, so nothing is created or destroyed when the machine
 * changes. Boxes and menu actions carry just a drive code, kind times ten plus index, and each
 * command looks the drive up again by it. Commands that change a drive end by refreshing its box
 * and menu entries. Submenu titles and action texts stay empty until ApplyTexts is called.
 */
#include "ui/app/DrivePanels.h"

#include "emu/Emu.h"
#include "ui/app/DriveCommands.h"
#include "ui/app/DriveIcons.h"
#include "ui/app/MenuStyle.h"
#include "ui/app/Mnemonics.h"
#include "ui/app/QtText.h"
#include "ui/drives/DriveKinds.h"
#include "ui/settings/Flags.h"
#include "ui/texts/InterfaceTexts.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace velmoran {

namespace {

constexpr int kPanelHeight = 35;
constexpr int kBoxTop = (kPanelHeight - kDriveBoxHeight) / 2;

// An icon box: it paints and clicks through the panels, which find its drive
// by its code.
class TDriveIconBox final : public QWidget {
public:
    TDriveIconBox(tDrivePanels& owner, int32_t code, QWidget& parent)
        : QWidget(&parent), owner_(owner), code_(code) {
        // The code's tens pick the kind and its last digit the drive, so code 12 gives the name of
        // kind 1 followed by "2".
        setObjectName(QString::fromLatin1(kDriveKindLooks[static_cast<size_t>(code / 10)].Name.data()) +
                      QString::number(code % 10));
        setFixedSize(kDriveBoxWidth, kDriveBoxHeight);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override { owner_.PaintIcon(code_, *this); }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) owner_.ToggleLatch(code_);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) owner_.LoadFromFile(code_);
    }

private:
    // Painting and clicks go through this reference, so the panels object has to live as long as
    // its boxes can receive events.
    tDrivePanels& owner_;
    const int32_t code_;
};

} // namespace

tDrivePanels::tDrivePanels(QWidget& toolBar, QMenu& drives, tMenuStyle* style, const tFlags& flags,
                           tFamilyFlags& familyFlags, tDialogService& dialogs, tEmuDrives& driveSet)
    : drivesMenu_(drives), flags_(flags), familyFlags_(familyFlags), dialogs_(dialogs), driveSet_(driveSet) {
    for (int32_t kind = 0; kind < kEmuDriveKindCount; ++kind) {
        const tDriveKindLook& look = kDriveKindLooks[static_cast<size_t>(kind)];
        auto* panel = new QFrame(&toolBar);
        panel->setObjectName(QString::fromLatin1(look.Name.data()) + "Panel");
        panel->setGeometry(0, 0, look.DesignedWidth, kPanelHeight);
        auto* caption = new QLabel(panel);
        caption->setPixmap(DrivePanelCaptionPicture(kind));
        // The 24-pixel picture starts 40 pixels left of the first box, which leaves 16 pixels for
        // the bevel; its top is (35 - 24) / 2 = 5.
        caption->setGeometry(look.FirstBoxLeft - 40, (kPanelHeight - 24) / 2, 24, 24);
        auto* bevel = new QFrame(panel);
        bevel->setFrameShape(QFrame::VLine);
        bevel->setFrameShadow(QFrame::Sunken);
        bevel->setGeometry(look.FirstBoxLeft - 10, 4, 4, kPanelHeight - 8);
        panels_[static_cast<size_t>(kind)] = panel;
        for (int32_t index = 0; index < kEmuDrivesPerKind; ++index) {
            const int32_t code = DriveCode(kind, index);
            // The controls lie in one flat array with kEmuDrivesPerKind entries to a kind, unlike
            // the codes, which step by ten.
            tDriveControls& controls = controls_[static_cast<size_t>(kind * kEmuDrivesPerKind + index)];
            controls.Widget = new TDriveIconBox(*this, code, *panel);
            controls.Widget->move(DriveBoxLeft(kind, index), kBoxTop);
            controls.Submenu = drives.addMenu(QString());
            controls.Submenu->menuAction()->setData(code);
            if (style != nullptr) SetOwnerDrawMenu(controls.Submenu, *style);
            controls.Load = controls.Submenu->addAction(QString());
            controls.Unload = controls.Submenu->addAction(QString());
            controls.Submenu->addSeparator();
            controls.Latch = controls.Submenu->addAction(QString());
            controls.Latch->setCheckable(true);
            // The action is its own context object, so the connection ends with the action. The
            // lambda holds this, and the panels object must therefore outlive the menu's use.
            QObject::connect(controls.Load, &QAction::triggered, controls.Load,
                             [this, code] { LoadFromFile(code); });
            QObject::connect(controls.Unload, &QAction::triggered, controls.Unload,
                             [this, code] { Unload(code); });
            QObject::connect(controls.Latch, &QAction::triggered, controls.Latch,
                             [this, code] { ToggleLatch(code); });
        }
        // Lines stand between kinds, so the last kind gets none; Update tests the pointer for that
        // reason.
        if (kind + 1 < kEmuDriveKindCount) lines_[static_cast<size_t>(kind)] = drives.addSeparator();
    }
    // Sets visibility, check marks and enabled states at once, so the menu does not start out
    // showing every possible drive.
    Update(false);
}

const tDrivePanels::tDriveControls* tDrivePanels::controlsOf(int32_t code) const {
    // An unknown code is turned away here, before its digits are used to index the controls.
    if (FindDrive(driveSet_, code) == nullptr) return nullptr;
    return &box(code / 10, code % 10);
}

void tDrivePanels::Update(bool repaintIcons) {
    // Kept as a member because RepaintIcons later relies on the same panels and box counts. After
    // a change in the drive set, Update has to run before RepaintIcons.
    layout_ = LayoutDrivePanels(driveSet_);
    for (int32_t kind = 0; kind < kEmuDriveKindCount; ++kind) {
        const tDrivePanelPlace& place = layout_.Panels[static_cast<size_t>(kind)];
        QWidget* panel = panels_[static_cast<size_t>(kind)];
        // The panels sit in their own slot on the main window's tool bar, which
        // begins where the first panel does.
        if (place.Visible) panel->setGeometry(place.Left - kDrivePanelsLeft, 0, place.Width, kPanelHeight);
        panel->setVisible(place.Visible);
        if (QAction* line = lines_[static_cast<size_t>(kind)]) line->setVisible(place.Visible);
        for (int32_t index = 0; index < kEmuDrivesPerKind; ++index) {
            const tDriveControls& controls = box(kind, index);
            const bool inUse = index < place.BoxCount;
            controls.Widget->setVisible(inUse);
            controls.Submenu->menuAction()->setVisible(inUse);
            // Unused places are skipped before their drive is read. The pointer is used unchecked
            // below, which relies on BoxCount covering only places that have a drive.
            if (!inUse) continue;
            const tEmuDrive* drive = driveSet_.GetDrive(kind, index);
            controls.Latch->setChecked(drive->Latched);
            controls.Unload->setEnabled(drive->Ready);
        }
    }
    drivesMenu_.menuAction()->setEnabled(layout_.DrivesMenuEnabled);
    if (repaintIcons) RepaintIcons();
}

void tDrivePanels::RepaintIcons() {
    for (int32_t kind = 0; kind < kEmuDriveKindCount; ++kind) {
        // Hidden panels and unused boxes are passed over, judged by the layout of the last Update.
        if (!layout_.Panels[static_cast<size_t>(kind)].Visible) continue;
        for (int32_t index = 0; index < layout_.Panels[static_cast<size_t>(kind)].BoxCount; ++index)
            box(kind, index).Widget->update();
    }
}

void tDrivePanels::UpdateHints() {
    for (int32_t kind = 0; kind < kEmuDriveKindCount; ++kind) {
        for (int32_t index = 0; index < kEmuDrivesPerKind; ++index) {
            // Goes through all places, in use or not, so a place without a ready drive loses its
            // old file name.
            const tEmuDrive* drive = driveSet_.GetDrive(kind, index);
            box(kind, index)
                .Widget->setToolTip(drive != nullptr && drive->Ready ? FromUtf8(drive->GetFileName())
                                                                     : QString());
        }
    }
}

void tDrivePanels::LookAtLamps() {
    // Look answers the codes of the boxes to repaint. update() merely schedules the painting, and
    // PaintIcon then asks the same lamps_ whether the lamp is lit.
    for (const int32_t code : lamps_.Look(driveSet_, flags_.AllowDriveBlinking()))
        box(code / 10, code % 10).Widget->update();
}

void tDrivePanels::ApplyTexts(const tInterfaceTexts& texts) {
    for (int32_t kind = 0; kind < kEmuDriveKindCount; ++kind) {
        for (int32_t index = 0; index < kEmuDrivesPerKind; ++index) {
            const tDriveControls& controls = box(kind, index);
            controls.Submenu->setTitle(FromUtf8(DriveSubmenuCaption(texts, kind, index)));
            // Load, Unload and Latch of one submenu share this object, and a new one for each
            // submenu means nothing carries over from the one before.
            tMnemonics mnemonics;
            controls.Load->setText(mnemonics.Mark(texts.Captions.DriveLoad));
            controls.Unload->setText(mnemonics.Mark(texts.Captions.DriveUnload));
            controls.Latch->setText(mnemonics.Mark(texts.Captions.DriveLatch));
        }
    }
}

void tDrivePanels::PaintIcon(int32_t code, QWidget& widget) const {
    const tEmuDrive* drive = FindDrive(driveSet_, code);
    if (drive == nullptr) return;
    const int32_t kind = code / 10;
    const int32_t index = code % 10;
    QPainter painter(&widget);
    // The picture is transparent around its frame, so the tool bar's button colour is laid down
    // first.
    painter.fillRect(widget.rect(), widget.palette().button());
    painter.drawPixmap(
        0, 0, DriveIconPicture(kind, DriveIconIndex(*drive, Computer.Running(), lamps_.Lit(kind, index))));
}

void tDrivePanels::LoadFromFile(int32_t code) {
    tEmuDrive* drive = FindDrive(driveSet_, code);
    if (drive == nullptr) return;
    const std::string caption = DriveSubmenuCaption(CurrentTexts(), code / 10, code % 10);
    // True also covers a load that was tried and failed. The drive may have changed even then, so
    // its controls are read afresh; after a cancel or a No there is nothing to refresh.
    if (LoadDriveFromFile(*drive, caption, dialogs_, familyFlags_, driveSet_)) refresh(code);
}

void tDrivePanels::Unload(int32_t code) {
    tEmuDrive* drive = FindDrive(driveSet_, code);
    // A refused unload changes nothing in the drive, so the controls are left alone.
    if (drive != nullptr && UnloadDrive(*drive)) refresh(code);
}

void tDrivePanels::ToggleLatch(int32_t code) {
    tEmuDrive* drive = FindDrive(driveSet_, code);
    if (drive == nullptr) return;
    // The drive's own flag is flipped, whatever the menu shows, so a right click on the box and
    // the menu entry act alike.
    drive->Latched = !drive->Latched;
    const tDriveControls& controls = box(code / 10, code % 10);
    // A click on the checkable entry has already changed its mark; this sets it from the drive.
    // setChecked does not emit triggered, so the command is not entered a second time.
    controls.Latch->setChecked(drive->Latched);
    controls.Widget->update();
}

// Brings one drive's box, menu entries and hint up to date after a load or unload, without a new
// layout. The hint is set here because Update does not touch hints.
void tDrivePanels::refresh(int32_t code) {
    const tEmuDrive* drive = FindDrive(driveSet_, code);
    const tDriveControls* controls = controlsOf(code);
    if (drive == nullptr || controls == nullptr) return;
    controls->Widget->update();
    controls->Unload->setEnabled(drive->Ready);
    controls->Latch->setChecked(drive->Latched);
    controls->Widget->setToolTip(drive->Ready ? FromUtf8(drive->GetFileName()) : QString());
}

} // namespace velmoran
