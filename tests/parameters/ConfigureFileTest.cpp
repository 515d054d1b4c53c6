// The XML parameter file and the window's picture in the "Parameter Setting" window.
#include "parameters/ui/Configure.h"

#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "MessageBoxRecorder.h"
#include "QtWait.h"
#include "parameters/ParameterXmlFile.h"
#include "tests/parameters/core/ParameterTestSupport.h"

namespace {

using namespace parameter_test;

// Each test gets a fresh window through Open. TearDown destroys that window before it clears the
// static file dialog runner and sets the picture screen depth back to 0, so the hooks one test
// sets do not reach the next test.
class ConfigureFiles : public ParameterWorld {
protected:
    void TearDown() override {
        window_.reset();
        Configure::SetFileDialogRunner({});
        Configure::SetScreenDepthForPictures(0);
        ParameterWorld::TearDown();
    }
    Configure& Open() {
        window_ = std::make_unique<Configure>();
        window_->show();
        // Open waits until the window reports FirstShowDone, so no command runs while its first
        // show is still being handled. The check is an EXPECT, so a timeout is reported and the
        // test goes on.
        EXPECT_TRUE(ProcessEventsUntil([&] { return window_->FirstShowDone(); }));
        return *window_;
    }
    std::unique_ptr<Configure> window_;
};

TEST_F(ConfigureFiles, ExportThenImportBringsAChangedValueBack) {
    StartDrive(20);                    // the drive's own values
    drive_->SetRegister(256 + 2, 215); // speed loop integral time 21.5 ms
    Configure& window = Open();
    const std::string path = MakeTempFolder("xmlwin") + "/TB_KV2D_PRO_PARAMETER.XML";
    std::string suggested;
    // The same path answers both the save dialog and the open dialog, so the import reads back the
    // file the export just wrote. Only the save call records the name it was offered.
    Configure::SetFileDialogRunner([&](bool save, const std::string& name) {
        if (save)
            suggested = name;
        return path;
    });
    MessageBoxRecorder boxes;
    boxes.Expect("Parameter file(TB_KV2D_PRO_PARAMETER.XML)saved successfully!", IDOK, "hint");
    window.OnExportParameters();
    boxes.VerifyAllShown();
    // The name offered is the table name with no extension.
    EXPECT_EQ(suggested, "TB_KV2D_PRO_PARAMETER");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(window.SectionIndex(), 0);

    // The register is spoiled after the export, so the import can only pass if it writes the
    // exported 215 back.
    drive_->SetRegister(256 + 2, 999);
    boxes.Expect("File imported successfully", IDOK, "Hint");
    window.OnImportParameters();
    boxes.VerifyAllShown();
    EXPECT_EQ(drive_->Register(256 + 2), 215);
    EXPECT_FALSE(window.CommandRunning());
}

TEST_F(ConfigureFiles, ImportRefusesAClosedPortAndAnotherFamilysFile) {
    StartDrive(20);
    Configure& window = Open();
    const std::string other = MakeTempFolder("xmlwin") + "/other.xml";
    // The file's root element names a different table, so the first import shows
    // IncompatibleFileText.
    std::ofstream(other) << "<TB_TR7N_MIII></TB_TR7N_MIII>";
    Configure::SetFileDialogRunner([&](bool, const std::string&) { return other; });
    MessageBoxRecorder boxes;
    boxes.Expect(IncompatibleFileText, IDOK, "info");
    window.OnImportParameters();
    // With the port closed, the second import stops at "Port not connected". Both boxes are
    // expected in turn and checked together afterwards.
    PortOpen = false;
    boxes.Expect("Port not connected", IDOK, "Hint");
    window.OnImportParameters();
    boxes.VerifyAllShown();
}

TEST_F(ConfigureFiles, TheWindowsPictureGoesToPhotoUnderTheCurrentDirectory) {
    IdentifyFamily(20, false);
    Configure window;
    window.resize(301, 200);
    const std::string folder = MakeTempFolder("shots");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    // At a 16-bit screen depth, the saved picture must still use 24 bits per pixel.
    Configure::SetScreenDepthForPictures(16);
    const std::string path = window.SaveWindowScreenshot();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.rfind(folder + "/Photo/Parameter configuration", 0), 0u) << path;
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The file must be larger than the 54-byte bitmap header. Offset 28 of that header holds the
    // bits-per-pixel count.
    ASSERT_GT(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[28], 24) << "a 16-bit screen gives 24 bits";

    std::filesystem::remove_all(folder + "/Photo");
    // A plain file named Photo stops the folder from being created. That gives two boxes: the
    // folder error and the failed save, which AnswerAllWith also answers.
    std::ofstream(folder + "/Photo") << "a file where the folder should be";
    MessageBoxRecorder boxes;
    boxes.Expect("Failed to create Photo directory!", IDOK, "Hint");
    boxes.AnswerAllWith(IDOK);
    EXPECT_TRUE(window.SaveWindowScreenshot().empty());
    EXPECT_EQ(boxes.Count(), 2) << "the failed save is reported too";
    std::filesystem::current_path(previous);
}

} // namespace
