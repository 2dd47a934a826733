// The debug console's page control: a register page for each CPU kind of
// the page table (ui/console/ConsoleCpuPages), shown while a machine runs on
// that core, the hidden "LOG" page, and the pages every machine has
// ("Statistic", "Symbols" and the device tree). Update takes the values under the machine lock, taken only
// when it is free: while a console command holds it the pages keep their
// last values, so the window never waits for a command.
#pragma once

#include "ui/console/ConsoleCpuPages.h"

#include <QRect>
#include <QTabWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QBoxLayout;
class QLabel;
class QListWidget;
class QTreeWidget;

namespace velmoran {

struct tCPUContext;

// One grid: label cells raised, value cells white, texts from its producer.
// A table whose rows follow the CPU hides itself behind its caption panel
// while it has none.
class tConsoleGridView final : public QWidget {
public:
    tConsoleGridView(const tConsoleGrid& grid, QWidget* parent);
    // Reads every cell from Cpu; without a CPU the grid paints nothing.
    void Fill(const tCPUContext* cpu);
    const std::string& CellText(int32_t row, int32_t column) const;
    // Where a cell lies in the grid, and where its text may go.
    QRect CellRect(int32_t row, int32_t column) const;
    QRect TextRect(int32_t row, int32_t column) const;
    int32_t Rows() const { return rows_; }
    // The "(empty)" panel a table lies over; null for a fixed grid.
    QWidget* Panel() const { return panel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setRows(int32_t rows);

    const tConsoleGrid& grid_;
    int rowHeight_ = 19;
    int32_t rows_ = -1;
    QWidget* panel_ = nullptr;
    std::vector<std::string> cells_;
};

class tConsolePages final : public QTabWidget {
public:
    explicit tConsolePages(QWidget* parent);

    // Brings the pages in step with the current CPU (when Running): shows
    // the page of its kind, hides the others, and brings a new kind's page
    // to the front while keeping the page the user chose otherwise.
    // Answers whether a CPU page is shown.
    bool Update(bool running);
    // The event lists of "Breakpoints" (Trace false) and "Tracing" (true).
    QListWidget& EventList(bool trace) { return *(trace ? tracePage_ : breakPage_).Events; }
    QListWidget& FaultList(bool trace) { return *(trace ? tracePage_ : breakPage_).Faults; }
    // The mask the page's checked items make.
    uint32_t PageMask(bool trace) const;
    // The pages' buttons: SELECT ALL checks the first five events or
    // every fault, CLEAR ALL unchecks the list.
    void SelectAll(bool trace, bool faults);
    void ClearAll(bool trace, bool faults);
    // Called with a page's mask when its lists change while an x86 machine
    // runs, and for both pages whenever an x86 machine starts.
    std::function<void(bool trace, uint32_t mask)> MaskChosen;

    // A machine has been built (the framework then rebuilds the device
    // tree): on an x86 machine both pages' masks are written, whether the
    // console is shown or not.
    void MachineBuilt(bool running);
    // Rebuilds the device tree from the bus's device list, under a root
    // named after the machine.
    void BuildDeviceTree(const std::string& machineCaption);

    QTreeWidget& DeviceTree() { return *deviceTree_; }
    // The flag line and grids of a page of the table (for tests): a page's
    // own grids first, then those of its sub-pages in order.
    QString FlagLine(tConsolePageIndex page) const;
    const tConsoleGridView* Grid(tConsolePageIndex page, size_t grid) const;
    // A text line of a sub-page (for tests).
    QString SubPageLine(tConsolePageIndex page, const char* subPage, size_t line) const;
    // A page's own page control; null for a page without sub-pages.
    QTabWidget* SubPages(tConsolePageIndex page) const;
    // The tab of a page index; -1 when not built.
    int TabOf(tConsolePageIndex page) const;

private:
    struct tLine {
        tConsoleLine Text;
        QLabel* Label;
        const char* SubPage;
    };
    struct tCpuTab {
        const tConsoleCpuPage* Page;
        QWidget* Widget;
        QLabel* Flags;
        std::vector<tConsoleGridView*> Grids;
        std::vector<tLine> Lines{};
        QTabWidget* SubPages = nullptr;
    };
    struct tEventPage {
        QListWidget* Events = nullptr;
        QListWidget* Faults = nullptr;
    };
    QWidget* buildCpuPage(const tConsoleCpuPage& page, tCpuTab& tab);
    QWidget* buildSubPage(const tConsoleSubPage& subPage, tCpuTab& tab);
    void addGrids(const std::vector<tConsoleGrid>& grids, QWidget* parent, QBoxLayout& layout, tCpuTab& tab);
    QWidget* buildEventPage(bool trace, tEventPage& page);
    void addFixedPages();
    void listChanged(bool trace);
    void setChecks(QListWidget& list, size_t count, bool checked);

    tEventPage breakPage_;
    tEventPage tracePage_;
    // An x86 machine ran at the last update.
    bool x86Running_ = false;

    std::vector<tCpuTab> cpuTabs_;
    std::vector<int> tabOfPage_;
    QTreeWidget* deviceTree_ = nullptr;
    const tCPUContext* lastCPU_ = nullptr;
    int chosenPage_ = cpX86;
    bool choosing_ = false;
};

} // namespace velmoran
