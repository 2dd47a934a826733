/*
 * Builds the debug console's tab pages from tables of CPU pages, events and faults, and keeps them
 * in step with the running machine. The constructor makes the tabs once and notes their positions
 * in tabOfPage_; Update then shows the page that fits the current CPU and, if it gets the machine
 * lock, refills grids and lines. The check lists become masks that go out through MaskChosen, both
 * when a mark changes and when an x86 machine starts. Tab changes made inside Update run under
 * choosing_, so they are not taken for the user's choice.
 */
#include "ui/app/ConsolePages.h"

#include "emu/Emu.h"
#include "emu/EmuBus.h"
#include "emu/EmuDevice.h"
#include "machine/CPU_Common.h"
#include "ui/app/QtText.h"
#include "ui/console/ConsoleEventLists.h"
#include "ui/console/X86EventMasks.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <string_view>

namespace velmoran {

namespace {

// Where DejaVu Sans Mono is not installed, the style hint asks Qt for another fixed-pitch face, so
// that columns of digits still line up.
QFont GridFont(int points = 10) {
    QFont font("DejaVu Sans Mono");
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(points);
    return font;
}

// A centred "(TODO)" label: the page is there, its contents are not.
QWidget* TodoPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel("(TODO)", page);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return page;
}

} // namespace

// ---- tConsoleGridView ----------------------------------------------------------------------

tConsoleGridView::tConsoleGridView(const tConsoleGrid& grid, QWidget* parent)
    : QWidget(parent), grid_(grid), rowHeight_(grid.PointSize >= 10 ? 19 : 17) {
    setFont(GridFont(grid.PointSize));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // A grid with a RowCount function can have no rows at the moment; this panel with EmptyCaption
    // then stands in its place. It is made a sibling of the grid, because a child would be hidden
    // together with it.
    if (grid.RowCount != nullptr) {
        auto* panel = new QLabel(grid.EmptyCaption, parent);
        panel->setAlignment(Qt::AlignCenter);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        int width = 0;
        for (int32_t column = 0; column < grid.Columns; ++column) width += grid.Widths[column];
        panel->setFixedSize(width + 1, 3 * rowHeight_);
        panel_ = panel;
    }
    setRows(grid.RowCount != nullptr ? 0 : grid.Rows);
}

// Sizes the widget to its rows and swaps it with the panel, if it has one, when the count reaches
// or leaves zero. With 19-pixel rows, 4 rows make it 4 * 19 + 1 = 77 pixels high.
void tConsoleGridView::setRows(int32_t rows) {
    if (rows == rows_) return;
    rows_ = rows;
    int width = 0;
    for (int32_t column = 0; column < grid_.Columns; ++column) width += grid_.Widths[column];
    setFixedSize(width + 1, rows * rowHeight_ + 1);
    if (panel_ != nullptr) {
        setVisible(rows > 0);
        panel_->setVisible(rows == 0);
    }
}

// Reads the cells row by row into one flat list and repaints only if a text differs from the last
// time. With a null CPU a grid of varying length shrinks to no rows, while a fixed one keeps its
// size and goes blank. RowCount and Cell read the CPU context, so the caller has to hold the
// machine lock, as Update does.
void tConsoleGridView::Fill(const tCPUContext* cpu) {
    int32_t rows = grid_.RowCount != nullptr ? 0 : grid_.Rows;
    if (cpu != nullptr && grid_.RowCount != nullptr) rows = grid_.RowCount(*cpu);
    std::vector<std::string> cells;
    if (cpu != nullptr) {
        cells.reserve(static_cast<size_t>(rows * grid_.Columns));
        for (int32_t row = 0; row < rows; ++row)
            for (int32_t column = 0; column < grid_.Columns; ++column)
                cells.push_back(grid_.Cell(*cpu, row, column));
    }
    setRows(rows);
    if (cells == cells_) return;
    cells_ = std::move(cells);
    update();
}

// Cells lie row after row: with 3 columns, row 2, column 1 is at 2 * 3 + 1 = 7. Anything outside,
// and any cell of a blank grid, answers the static empty string, which lets the method return a
// reference.
const std::string& tConsoleGridView::CellText(int32_t row, int32_t column) const {
    static const std::string none;
    if (row < 0 || column < 0 || column >= grid_.Columns) return none;
    const size_t index = static_cast<size_t>(row * grid_.Columns + column);
    return index < cells_.size() ? cells_[index] : none;
}

// The left edge is the sum of the widths before the column. Column must be one of the grid's own,
// since its width is read from the table without a test.
QRect tConsoleGridView::CellRect(int32_t row, int32_t column) const {
    int x = 0;
    for (int32_t each = 0; each < column && each < grid_.Columns; ++each) x += grid_.Widths[each];
    return {x, row * rowHeight_, grid_.Widths[column], rowHeight_};
}

// Bit n of LabelColumns marks column n as a label: 5, binary 101, makes columns 0 and 2 labels and
// column 1 a value.
QRect tConsoleGridView::TextRect(int32_t row, int32_t column) const {
    const QRect cell = CellRect(row, column);
    // Values start 4 pixels in; labels are centred over the whole cell.
    return (grid_.LabelColumns >> column & 1) != 0 ? cell : cell.adjusted(4, 0, 0, 0);
}

void tConsoleGridView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().button());
    if (cells_.empty()) return;
    // A long table paints only the rows in view.
    const int32_t first = std::max(0, event->rect().top() / rowHeight_);
    // With 19-pixel rows, an area from y 40 to 75 paints rows 2 and 3. The limit is needed for the
    // extra pixel under the last row: in a grid of 4 rows y 76 would give row 4, which does not
    // exist.
    const int32_t last = std::min(rows_ - 1, event->rect().bottom() / rowHeight_);
    for (int32_t column = 0; column < grid_.Columns; ++column) {
        const bool label = (grid_.LabelColumns >> column & 1) != 0;
        for (int32_t row = first; row <= last; ++row) {
            const QRect cell = CellRect(row, column);
            const QString text = QString::fromStdString(CellText(row, column));
            if (label) {
                // A raised button face: light top and left, dark bottom and right.
                painter.fillRect(cell, palette().button());
                painter.setPen(Qt::white);
                painter.drawLine(cell.topLeft(), cell.topRight());
                painter.drawLine(cell.topLeft(), cell.bottomLeft());
                painter.setPen(Qt::black);
                painter.drawLine(cell.topRight(), cell.bottomRight());
                painter.drawLine(cell.bottomLeft(), cell.bottomRight());
                painter.drawLine(cell.left() + 1, cell.bottom() - 1, cell.right() - 1, cell.bottom() - 1);
                painter.drawText(TextRect(row, column), Qt::AlignCenter, text);
            } else {
                painter.fillRect(cell, Qt::white);
                painter.setPen(Qt::black);
                painter.drawText(TextRect(row, column), Qt::AlignLeft | Qt::AlignVCenter, text);
                if (column == 1 && grid_.CloseColumnOne)
                    painter.drawLine(cell.topRight(), cell.bottomRight());
            }
        }
    }
}

// ---- tConsolePages -------------------------------------------------------------------------

tConsolePages::tConsolePages(QWidget* parent) : QTabWidget(parent), tabOfPage_(cpPageCount, -1) {
    for (const tConsoleCpuPage& page : ConsoleCpuPages()) {
        // The tab keeps a pointer to the page description, so the list behind ConsoleCpuPages()
        // has to outlive this widget.
        cpuTabs_.push_back({&page, nullptr, nullptr, {}});
        // Good for this round alone: the next push_back may move the elements. Building the page
        // must therefore not store this reference.
        tCpuTab& tab = cpuTabs_.back();
        tab.Widget = buildCpuPage(page, tab);
        tabOfPage_[page.Index] = addTab(tab.Widget, page.Caption);
        // Pages are hidden and not removed, because taking a tab out would shift the positions
        // noted in tabOfPage_.
        setTabVisible(tabOfPage_[page.Index], false);
    }
    // The log page is part of the page control but never shown: nothing
    // writes to it, and the output pane holds the console's text.
    tabOfPage_[cpLog] = addTab(new QWidget(this), "LOG");
    setTabVisible(tabOfPage_[cpLog], false);
    tabOfPage_[cpBreakpoints] = addTab(buildEventPage(false, breakPage_), "Breakpoints");
    tabOfPage_[cpTracing] = addTab(buildEventPage(true, tracePage_), "Tracing");
    setTabVisible(tabOfPage_[cpBreakpoints], false);
    setTabVisible(tabOfPage_[cpTracing], false);
    addFixedPages();
    // Connected after the tabs are in, since adding the first one already changes the current tab
    // and would count as a choice. The loop turns the tab position back into a page index, which
    // Update uses to bring the page to the front again.
    connect(this, &QTabWidget::currentChanged, this, [this](int tab) {
        if (choosing_) return;
        for (int page = 0; page < cpPageCount; ++page)
            if (tabOfPage_[page] == tab) chosenPage_ = page;
    });
}

// Stacks the optional flag line over a row of register grids, with the sub-page tabs taking the
// rest of the width. The labels and views made here are noted in tab, where Update finds them to
// refill.
QWidget* tConsolePages::buildCpuPage(const tConsoleCpuPage& page, tCpuTab& tab) {
    auto* widget = new QWidget(this);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(2, 4, 2, 2);
    if (page.FlagLine != nullptr) {
        tab.Flags = new QLabel(widget);
        tab.Flags->setFont(GridFont());
        layout->addWidget(tab.Flags);
    }
    auto* row = new QHBoxLayout;
    // The page's own grids go in before those of its sub-pages, and Grid counts in this order:
    // with 3 grids on the page, they are 0 to 2 and the first sub-page grid is 3.
    addGrids(page.Grids, widget, *row, tab);
    if (!page.SubPages.empty()) {
        tab.SubPages = new QTabWidget(widget);
        tab.SubPages->setTabPosition(QTabWidget::South);
        tab.SubPages->setDocumentMode(true);
        // Narrow tabs, so that all nine fit under the tables; the pages take
        // the width left beside the register grids and scroll what is wider.
        tab.SubPages->tabBar()->setStyleSheet("QTabBar::tab { width: 35px; padding: 2px 0px; }");
        tab.SubPages->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        for (const tConsoleSubPage& subPage : page.SubPages)
            tab.SubPages->addTab(buildSubPage(subPage, tab), subPage.Caption);
        row->addWidget(tab.SubPages, 1);
    } else {
        row->addStretch();
    }
    layout->addLayout(row);
    layout->addStretch();
    return widget;
}

QWidget* tConsolePages::buildSubPage(const tConsoleSubPage& subPage, tCpuTab& tab) {
    if (subPage.Lines.empty() && subPage.Grids.empty()) return TodoPage(this);
    // Tables may be longer or wider than the page: the page scrolls.
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto* widget = new QWidget(area);
    auto* layout = new QVBoxLayout(widget);
    // The page is only a little wider than two 166-pixel grids (the SYS
    // registers): no margin on the right, where nothing lies beyond the
    // grids, so that neither scroll bar comes up for a page that fits.
    layout->setContentsMargins(2, 2, 0, 2);
    layout->setSpacing(2);
    for (const tConsoleLine line : subPage.Lines) {
        auto* label = new QLabel(widget);
        label->setFont(GridFont());
        layout->addWidget(label);
        // The caption goes along so that SubPageLine can tell the lines of one sub-page from those
        // of another in this shared list.
        tab.Lines.push_back({line, label, subPage.Caption});
    }
    auto* row = new QHBoxLayout;
    addGrids(subPage.Grids, widget, *row, tab);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    area->setWidget(widget);
    return area;
}

void tConsolePages::addGrids(const std::vector<tConsoleGrid>& grids, QWidget* parent, QBoxLayout& layout,
                             tCpuTab& tab) {
    // Grids stand 4 pixels apart, beside and under each other, on the CPU
    // pages and on their sub-pages alike.
    constexpr int kGap = 4;
    layout.setSpacing(kGap);
    QVBoxLayout* column = nullptr;
    for (const tConsoleGrid& grid : grids) {
        // A grid opens a new column unless it is marked Below; the first one opens a column in
        // either case. A, B marked Below, then C gives A over B, with C to their right.
        if (column == nullptr || !grid.Below) {
            column = new QVBoxLayout;
            column->setSpacing(kGap);
            layout.addLayout(column);
        } else {
            // The last item is sure to be a stretch, since each round ends by adding one. Left in,
            // it would push the next grid away from the one above. takeAt hands the item over, so
            // it has to be deleted here.
            delete column->takeAt(column->count() - 1); // the column's closing stretch
        }
        auto* view = new tConsoleGridView(grid, parent);
        tab.Grids.push_back(view);
        column->addWidget(view, 0, Qt::AlignLeft);
        if (view->Panel() != nullptr) column->addWidget(view->Panel(), 0, Qt::AlignLeft);
        column->addStretch();
    }
}

QWidget* tConsolePages::buildEventPage(bool trace, tEventPage& page) {
    auto* widget = new QWidget(this);
    auto* layout = new QHBoxLayout(widget);
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(12);
    const auto addList = [&](const char* caption, bool faults) {
        auto* box = new QGroupBox(caption, widget);
        auto* boxLayout = new QVBoxLayout(box);
        auto* list = new QListWidget(box);
        list->setFont(font);
        if (faults)
            for (const tConsoleFaultItem& item : ConsoleFaultItems()) list->addItem(item.Text);
        else
            for (const tConsoleEventItem& item : ConsoleEventItems())
                list->addItem(trace ? item.TraceText : item.BreakText);
        for (int i = 0; i < list->count(); ++i) {
            // Without the selectable flag a row can be ticked but not highlighted.
            list->item(i)->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            list->item(i)->setCheckState(Qt::Unchecked);
        }
        // Connected after the rows are filled and unticked: setting them up would otherwise call
        // listChanged while the page's list pointers are not yet set.
        connect(list, &QListWidget::itemChanged, this, [this, trace] { listChanged(trace); });
        auto* buttons = new QHBoxLayout;
        auto* selectAll = new QPushButton("SELECT ALL", box);
        auto* clearAll = new QPushButton("CLEAR ALL", box);
        connect(selectAll, &QPushButton::clicked, this, [this, trace, faults] { SelectAll(trace, faults); });
        connect(clearAll, &QPushButton::clicked, this, [this, trace, faults] { ClearAll(trace, faults); });
        buttons->addWidget(selectAll);
        buttons->addWidget(clearAll);
        boxLayout->addWidget(list);
        boxLayout->addLayout(buttons);
        layout->addWidget(box);
        return list;
    };
    page.Events = addList(trace ? "Event Traces" : "Event Breaks", false);
    page.Faults = addList(trace ? "Fault/Trap Traces" : "Fault/Trap Breaks", true);
    auto* conditional = new QGroupBox(trace ? "Conditional Traces" : "Conditional Breaks", widget);
    auto* conditionalLayout = new QVBoxLayout(conditional);
    conditionalLayout->addWidget(TodoPage(conditional));
    layout->addWidget(conditional);
    return widget;
}

// Row i of a list stands for element i of the check array, so the rows must stay in the order of
// the item tables and be no fewer than the array's elements; item() answers null past the end.
uint32_t tConsolePages::PageMask(bool trace) const {
    const tEventPage& page = trace ? tracePage_ : breakPage_;
    tConsoleEventChecks events{};
    tConsoleFaultChecks faults{};
    for (size_t i = 0; i < events.size(); ++i)
        events[i] = page.Events->item(static_cast<int>(i))->checkState() == Qt::Checked;
    for (size_t i = 0; i < faults.size(); ++i)
        faults[i] = page.Faults->item(static_cast<int>(i))->checkState() == Qt::Checked;
    return ConsoleEventMask(events, faults);
}

void tConsolePages::setChecks(QListWidget& list, size_t count, bool checked) {
    // Holds back itemChanged, so that a button press leads to one listChanged from the caller and
    // not to one for each row. The list still redraws, because its model is a separate object
    // whose signals go on.
    list.blockSignals(true);
    for (size_t i = 0; i < count; ++i)
        list.item(static_cast<int>(i))->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    list.blockSignals(false);
}

// For events this ticks the first kConsoleSelectAllEvents rows and leaves any after them as they
// are, whereas ClearAll goes by kConsoleEventCount. The single listChanged at the end makes up for
// the signals setChecks holds back.
void tConsolePages::SelectAll(bool trace, bool faults) {
    if (faults)
        setChecks(FaultList(trace), kConsoleFaultCount, true);
    else
        setChecks(EventList(trace), kConsoleSelectAllEvents, true);
    listChanged(trace);
}

void tConsolePages::ClearAll(bool trace, bool faults) {
    if (faults)
        setChecks(FaultList(trace), kConsoleFaultCount, false);
    else
        setChecks(EventList(trace), kConsoleEventCount, false);
    listChanged(trace);
}

void tConsolePages::listChanged(bool trace) {
    // Without a running x86 machine only the check marks change; its next
    // start writes both masks.
    if (x86Running_ && MaskChosen) MaskChosen(trace, PageMask(trace));
}

// Sends both masks without asking x86Running_. Update sends them only when it sees x86 go from not
// running to running, and a machine replaced by another between two refreshes would not show it
// that change.
void tConsolePages::MachineBuilt(bool running) {
    if (!running || X86EventMasksOf(CurrentCPU) == nullptr || !MaskChosen) return;
    MaskChosen(false, PageMask(false));
    MaskChosen(true, PageMask(true));
}

void tConsolePages::addFixedPages() {
    // The statistic grids and buttons are there and stay empty and disabled.
    auto* statistic = new QWidget(this);
    auto* statisticLayout = new QHBoxLayout(statistic);
    const char* const groups[][3] = {{"General", "RESET ", nullptr},
                                     {"Instructions", "START", "STOP"},
                                     {"Memory/Ports", "RESET ", nullptr}};
    for (const auto& group : groups) {
        auto* box = new QGroupBox(group[0], statistic);
        auto* boxLayout = new QVBoxLayout(box);
        auto* grid = new QTableWidget(8, 3, box);
        grid->horizontalHeader()->hide();
        grid->verticalHeader()->hide();
        // All 8 rows and 3 columns in sight, shared out over the box.
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        // Lets the rows shrink as far as the box demands. With the header's usual minimum a low
        // window would push the last rows out of sight, and there is no scroll bar to reach them.
        grid->verticalHeader()->setMinimumSectionSize(1);
        grid->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        grid->setEnabled(false);
        boxLayout->addWidget(grid);
        auto* buttons = new QHBoxLayout;
        // Element 0 is the box title, 1 and 2 are button captions; a null caption is skipped, so
        // "General" gets a single button.
        for (int i = 1; i < 3; ++i) {
            if (group[i] == nullptr) continue;
            auto* button = new QPushButton(group[i], box);
            button->setEnabled(false);
            buttons->addWidget(button);
        }
        boxLayout->addLayout(buttons);
        statisticLayout->addWidget(box);
    }
    tabOfPage_[cpStatistic] = addTab(statistic, "Statistic");
    tabOfPage_[cpSymbols] = addTab(TodoPage(this), "Symbols");

    auto* devices = new QWidget(this);
    auto* devicesLayout = new QVBoxLayout(devices);
    auto* box = new QGroupBox("Device Tree", devices);
    auto* boxLayout = new QVBoxLayout(box);
    deviceTree_ = new QTreeWidget(box);
    deviceTree_->setHeaderHidden(true);
    deviceTree_->setIndentation(19);
    deviceTree_->setEnabled(false);
    deviceTree_->setSelectionMode(QAbstractItemView::SingleSelection);
    boxLayout->addWidget(deviceTree_);
    devicesLayout->addWidget(box);
    tabOfPage_[cpDevices] = addTab(devices, "Devices");
}

// Brings tabs, values and the page in front in line with the machine, and answers whether there is
// a CPU page or an x86 machine to show. Tabs are shown and hidden even when the machine lock is
// taken; just the reading of values waits for a later call. The CPU pages come first, then the
// event pages, then the choice of the front tab, which needs to know what is visible.
bool tConsolePages::Update(bool running) {
    const tCPUContext* cpu = running ? CurrentCPU : nullptr;
    const tConsoleCpuPage* shown = ConsoleCpuPageOf(cpu);
    // Hiding the page in front makes the tab widget bring up another one;
    // that is no choice of the user's.
    choosing_ = true;
    // The values are read only when the machine is free; otherwise the
    // pages keep what they show until the next refresh.
    std::unique_lock<tNoxScriptEngineLock> lock(Computer.MachineLock(), std::try_to_lock);
    for (tCpuTab& tab : cpuTabs_) {
        const bool visible = tab.Page == shown;
        const int index = tabOfPage_[tab.Page->Index];
        if (isTabVisible(index) != visible) setTabVisible(index, visible);
        if (!lock.owns_lock()) continue;
        // Pages not shown are filled from null, which blanks them, so that old values do not come
        // up when such a page is shown again.
        const tCPUContext* source = visible ? cpu : nullptr;
        for (tConsoleGridView* grid : tab.Grids) grid->Fill(source);
        const auto setText = [source](QLabel& label, tConsoleLine line) {
            const QString text = source != nullptr ? QString::fromStdString(line(*source)) : QString();
            if (label.text() != text) label.setText(text);
        };
        if (tab.Flags != nullptr) setText(*tab.Flags, tab.Page->FlagLine);
        for (const tLine& line : tab.Lines) setText(*line.Label, line.Text);
    }
    const bool x86 = X86EventMasksOf(cpu) != nullptr;
    for (const int page : {cpBreakpoints, cpTracing})
        if (isTabVisible(tabOfPage_[page]) != x86) setTabVisible(tabOfPage_[page], x86);
    if (x86 && !x86Running_ && MaskChosen) {
        // The lists and the masks agree from the start of every x86 run.
        MaskChosen(false, PageMask(false));
        MaskChosen(true, PageMask(true));
    }
    // Stored after the test above, which needs the state of the last refresh. From now on
    // listChanged passes changed marks on, or keeps them to itself.
    x86Running_ = x86;
    // lastCPU_ is left as it is while no page fits, so a stop and a new start on the same CPU
    // context keep the page the user had chosen.
    if (shown != nullptr && cpu != lastCPU_) {
        // A machine on a new CPU kind brings its page to the front.
        setCurrentIndex(tabOfPage_[shown->Index]);
        chosenPage_ = shown->Index;
        lastCPU_ = cpu;
    } else if (chosenPage_ >= 0 && chosenPage_ < cpPageCount && tabOfPage_[chosenPage_] >= 0 &&
               tabOfPage_[chosenPage_] != currentIndex() && isTabVisible(tabOfPage_[chosenPage_])) {
        // Returns to the chosen page once its tab is visible again. If Tracing was in front when
        // the x86 machine stopped, hiding it brought up another tab, but chosenPage_ still says
        // Tracing and the next run on the same CPU shows it.
        setCurrentIndex(tabOfPage_[chosenPage_]);
    }
    choosing_ = false;
    return shown != nullptr || x86;
}

// Rebuilds the tree from nothing: clear() deletes the old items, and the new ones belong to the
// parent given to their constructor, so none is deleted here. A bus without devices leaves the
// tree empty and disabled.
void tConsolePages::BuildDeviceTree(const std::string& machineCaption) {
    deviceTree_->clear();
    const tDevices& devices = SystemBus.Devices();
    if (devices.Count() == 0) {
        deviceTree_->setEnabled(false);
        return;
    }
    auto* root = new QTreeWidgetItem(deviceTree_, {FromUtf8("Velmoran - " + machineCaption)});
    for (int32_t i = 0; i < devices.Count(); ++i)
        new QTreeWidgetItem(root, {FromUtf8(devices.GetDevice(i)->Name)});
    root->setExpanded(true);
    deviceTree_->setCurrentItem(root);
    deviceTree_->setEnabled(true);
}

// Answers the label's text as of the last refresh, without touching the CPU, and an empty string
// for a page that has no flag line.
QString tConsolePages::FlagLine(tConsolePageIndex page) const {
    for (const tCpuTab& tab : cpuTabs_)
        if (tab.Page->Index == page && tab.Flags != nullptr) return tab.Flags->text();
    return {};
}

QString tConsolePages::SubPageLine(tConsolePageIndex page, const char* subPage, size_t line) const {
    for (const tCpuTab& tab : cpuTabs_) {
        if (tab.Page->Index != page) continue;
        for (const tLine& each : tab.Lines)
            if (std::string_view(each.SubPage) == subPage && line-- == 0) return each.Label->text();
    }
    return {};
}

// Null for a CPU page without sub-pages as well as for a page that is not a CPU page.
QTabWidget* tConsolePages::SubPages(tConsolePageIndex page) const {
    for (const tCpuTab& tab : cpuTabs_)
        if (tab.Page->Index == page) return tab.SubPages;
    return nullptr;
}

const tConsoleGridView* tConsolePages::Grid(tConsolePageIndex page, size_t grid) const {
    for (const tCpuTab& tab : cpuTabs_)
        if (tab.Page->Index == page && grid < tab.Grids.size()) return tab.Grids[grid];
    return nullptr;
}

// Answers -1, the value the constructor fills in, for a page that got no tab.
int tConsolePages::TabOf(tConsolePageIndex page) const { return tabOfPage_[page]; }

} // namespace velmoran
