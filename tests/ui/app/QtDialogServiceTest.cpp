#include "ui/app/QtDialogService.h"

#include "support/QtTestEnvironment.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmoran {
namespace {

// Calls Act on every tick while an open-file dialog is shown, until the
// returned timer goes.
std::unique_ptr<QTimer> WhileTheDialogShows(std::function<void(QFileDialog&)> act) {
    auto poll = std::make_unique<QTimer>();
    QObject::connect(poll.get(), &QTimer::timeout, [act] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (dialog != nullptr && dialog->isVisible()) act(*dialog);
        }
    });
    poll->start(1);
    return poll;
}

// The open-file dialog as the drive panels ask for it: Qt's own dialog in the
// given folder, its first filter chosen, listing files whatever the case of
// their extension.
TEST(QtDialogServiceTest, TheOpenFileDialogListsMatchingFilesWhateverTheirCase) {
    test::TempFolder folder;
    folder.Write("disk.img", "a");
    folder.Write("DISK.IMG", "b");
    folder.Write("notes.txt", "c");
    tQtDialogService dialogs;
    QString title;
    QString directory;
    QString filter;
    QStringList listed;
    const auto poll = WhileTheDialogShows([&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        directory = dialog.directory().absolutePath();
        filter = dialog.selectedNameFilter();
        auto* model = dialog.findChild<QFileSystemModel*>();
        if (model == nullptr) {
            static_cast<QDialog&>(dialog).reject();
            return;
        }
        // The model reads the folder on a thread of its own; the dialog is
        // answered once it has listed what it shows.
        const QModelIndex root = model->index(directory);
        if (model->rowCount(root) < 2) return;
        listed.clear();
        for (int row = 0; row < model->rowCount(root); ++row)
            listed << model->index(row, 0, root).data().toString();
        // Typed, as a user would.
        if (auto* name = dialog.findChild<QLineEdit*>("fileNameEdit")) name->setText("DISK.IMG");
        static_cast<QDialog&>(dialog).accept();
    });
    const std::optional<std::string> chosen = dialogs.ChooseFileToOpen(
        {"Load \"Floppy Drive 1\"", folder.path().string(), {"A (*.img)", "All Files (*.*)"}});
    EXPECT_EQ(title, "Load \"Floppy Drive 1\"");
    EXPECT_EQ(directory.toStdString(), folder.path().string());
    EXPECT_EQ(filter, "A (*.img)");
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"DISK.IMG", "disk.img"}));
    EXPECT_EQ(chosen, folder.File("DISK.IMG"));
}

// "All Files (*.*)" as the user picks it offers files without an extension too.
TEST(QtDialogServiceTest, TheAllFilesEntryListsFilesWithoutAnExtension) {
    test::TempFolder folder;
    folder.Write("disk.img", "a");
    folder.Write("README", "b");
    tQtDialogService dialogs;
    QString filter;
    QStringList listed;
    int ticks = 0;
    const auto poll = WhileTheDialogShows([&](QFileDialog& dialog) {
        auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
        auto* model = dialog.findChild<QFileSystemModel*>();
        if (types == nullptr || model == nullptr) {
            static_cast<QDialog&>(dialog).reject();
            return;
        }
        if (types->currentIndex() == 0) QTest::keyClick(types, Qt::Key_Down);
        const QModelIndex root = model->index(dialog.directory().absolutePath());
        // Both files, or what is listed after a second's wait.
        if (model->rowCount(root) < 2 && ++ticks < 1000) return;
        filter = dialog.selectedNameFilter();
        listed.clear();
        // Listed and enabled: a file that does not match is greyed out.
        for (int row = 0; row < model->rowCount(root); ++row)
            if (model->flags(model->index(row, 0, root)).testFlag(Qt::ItemIsEnabled))
                listed << model->index(row, 0, root).data().toString();
        static_cast<QDialog&>(dialog).reject();
    });
    dialogs.ChooseFileToOpen({"Load", folder.path().string(), {"A (*.img)", "All Files (*.*)"}});
    EXPECT_EQ(filter, "All Files (*.*)");
    listed.sort();
    EXPECT_EQ(listed.join(' ').toStdString(), "README disk.img");
}

TEST(QtDialogServiceTest, ACancelledOpenFileDialogChoosesNothing) {
    tQtDialogService dialogs;
    const auto poll =
        WhileTheDialogShows([](QFileDialog& dialog) { static_cast<QDialog&>(dialog).reject(); });
    EXPECT_EQ(dialogs.ChooseFileToOpen({"Load", {}, {"All Files (*.*)"}}), std::nullopt);
}

} // namespace
} // namespace velmoran
